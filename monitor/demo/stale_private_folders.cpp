/*
 * Finds and removes the private folders that earlier host programs left behind. A process is
 * identified by the machine's boot id, its pid namespace, its pid and its start time, all read
 * from small /proc files. MarkPrivateFolder writes that identity into a folder by writing a
 * temporary file and renaming it. RemoveStalePrivateFolders reads the mark of every sibling folder
 * of this user, judges whether its owner is still running, and removes only the folders whose
 * owner is surely gone.
 */
#include "stale_private_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace demo {
namespace {

namespace fs = std::filesystem;

// The mark file's name inside each private folder.
constexpr const char* kMarkName = "host-program-owner";
constexpr std::size_t kMaxSmallFile = 4096;

// Closes the descriptor when it leaves scope, so each early return in ReadSmallFile releases it;
// the -1 of a failed open is not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

struct SmallFile {
    int error = 0;  // errno of the open or the read; 0 when it was read whole
    std::string text;
};

// A file of a few bytes, read whole; `ownMark` also asks that it be a regular file of this user
// and not a link.
SmallFile ReadSmallFile(const fs::path& path, bool ownMark = false) {
    // With O_NOFOLLOW, a link put in the mark's place fails to open instead of being followed.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (ownMark ? O_NOFOLLOW : 0)));
    if (file.get() < 0) return {errno, {}};
    struct stat status {};
    // fstat checks the file that was actually opened, not the path a second time.
    if (ownMark && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
        return {EPERM, {}};
    }
    SmallFile read;
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {errno, {}};
        if (count == 0) return read;
        read.text.append(buffer, static_cast<std::size_t>(count));
        // The size is checked after each append: 4096 bytes read whole, and 4097 fail with EFBIG.
        if (read.text.size() > kMaxSmallFile) return {EFBIG, {}};
    }
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only text that is a whole number passes: "", "12x", "+5" and out-of-range values all give
    // none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Splits on any whitespace, so a trailing newline leaves no empty word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Field 22 of /proc/<pid>/stat, counted after the command name, which may hold blanks and ")".
std::optional<unsigned long long> StartTimeIn(const std::string& stat) {
    // The last ')' is used because the command name itself may hold ')' or blanks; the fields
    // after it begin with the state, field 3, so index 19 is field 22.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    const std::vector<std::string> fields = Words(stat.substr(nameEnd + 1));
    constexpr std::size_t kStartTime = 22 - 3;  // the fields after the name start at field 3
    if (fields.size() <= kStartTime) return std::nullopt;
    return ParseNumber<unsigned long long>(fields[kStartTime]);
}

std::optional<std::string> OwnPidNamespace() {
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/self/ns/pid", error);
    if (error || link.empty()) return std::nullopt;
    return link.string();
}

// lstat does not follow links, so a link to a folder is not counted as one.
bool IsFolderOfThisUser(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

enum class Liveness { Running, Gone, Unknown };

// A different boot id means the machine restarted, so the owner is gone. A missing /proc entry
// means no process has the number. The same number with another start time means the number was
// reused. Any other read or parse failure gives Unknown, and the folder is kept.
Liveness LivenessOf(const ProcessIdentity& owner, const ProcessIdentity& self) {
    if (owner.bootId != self.bootId) return Liveness::Gone;
    // Another namespace counts its processes apart: its numbers tell nothing here.
    if (owner.pidNamespace != self.pidNamespace) return Liveness::Unknown;
    const SmallFile stat = ReadSmallFile("/proc/" + std::to_string(owner.pid) + "/stat");
    if (stat.error == ENOENT) return Liveness::Gone;
    const auto startTime = stat.error == 0 ? StartTimeIn(stat.text) : std::nullopt;
    if (!startTime) return Liveness::Unknown;
    return *startTime == owner.startTime ? Liveness::Running : Liveness::Gone;
}

}  // namespace

std::optional<ProcessIdentity> IdentityOf(pid_t pid) {
    const SmallFile bootId = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    const SmallFile stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const auto pidNamespace = OwnPidNamespace();
    const std::vector<std::string> bootWords = Words(bootId.text);
    // boot_id must read as exactly one word, its trailing newline dropped.
    if (bootId.error != 0 || bootWords.size() != 1 || stat.error != 0 || !pidNamespace) return std::nullopt;
    const auto startTime = StartTimeIn(stat.text);
    if (!startTime) return std::nullopt;
    return ProcessIdentity{bootWords[0], *pidNamespace, pid, *startTime};
}

bool MarkPrivateFolder(const fs::path& folder, const ProcessIdentity& owner) {
    // Written whole under another name first, so that no one reads half a mark.
    const fs::path written = folder / (std::string(kMarkName) + ".new");
    {
        std::ofstream out(written, std::ios::trunc);
        // Four words on one line ending in a newline; MarkOf rejects a mark without the newline as
        // not whole.
        out << owner.bootId << ' ' << owner.pidNamespace << ' ' << owner.pid << ' ' << owner.startTime << '\n';
        if (!out.flush()) return false;
    }
    std::error_code error;
    // The rename swaps the finished file into place in one step.
    fs::rename(written, folder / kMarkName, error);
    return !error;
}

std::optional<ProcessIdentity> MarkOf(const fs::path& folder) {
    const SmallFile mark = ReadSmallFile(folder / kMarkName, true);
    // Marks that cannot be read whole, or that lack the final newline, are not trusted.
    if (mark.error != 0 || !mark.text.ends_with('\n')) return std::nullopt;
    const std::vector<std::string> words = Words(mark.text);
    if (words.size() != 4) return std::nullopt;
    const auto pid = ParseNumber<pid_t>(words[2]);
    const auto startTime = ParseNumber<unsigned long long>(words[3]);
    // A pid of 0 or below is rejected.
    if (!pid || *pid <= 0 || !startTime) return std::nullopt;
    return ProcessIdentity{words[0], words[1], *pid, *startTime};
}

std::vector<fs::path> RemoveStalePrivateFolders(const fs::path& own) {
    std::vector<fs::path> removed;
    // Without this process's own identity nothing can be compared, so nothing is removed.
    const auto self = IdentityOf(::getpid());
    if (!self) return removed;
    std::vector<fs::path> stale;
    std::error_code error;
    // Stepped with an error code: the range-for's step would throw.
    for (fs::directory_iterator entry(own.parent_path(), fs::directory_options::skip_permission_denied, error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const fs::path& folder = entry->path();
        // The program's own folder is skipped, as are links, plain files and folders of other
        // users.
        if (folder == own || !IsFolderOfThisUser(folder)) continue;
        const auto owner = MarkOf(folder);
        // Folders without a readable mark, and those whose owner is Running or Unknown, are kept.
        if (owner && LivenessOf(*owner, *self) == Liveness::Gone) stale.push_back(folder);
    }
    // Removal waits until the scan ends, so that the directory is not changed while it is being
    // iterated.
    for (const fs::path& folder : stale) {
        // A failed removal is left out of the result; remove_all clears the error when it
        // succeeds, so later folders are still tried.
        fs::remove_all(folder, error);
        if (!error) removed.push_back(folder);
    }
    return removed;
}

}  // namespace demo
