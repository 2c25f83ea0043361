/*
 * Maps Windows drive paths of the simulated machine onto a private temporary host folder with one
 * subfolder per drive letter, and reads, writes and creates folders there. Refusal says in words
 * why a path cannot be used, while HostPath makes the same checks and returns the host location;
 * on a path HostPath rejects, Read returns empty text and writes do nothing. Each name is matched
 * without regard to case against what already exists, as Windows does. The folder is made on
 * construction and removed with all its contents on destruction.
 */
#include "sim/os/file_system.h"

#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace sim {
namespace {

wchar_t Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c))); }

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// The names of a path after "X:\", without empty and "." parts.
std::vector<std::wstring_view> Names(std::wstring_view rest) {
    std::vector<std::wstring_view> names;
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, end);
        // Empty parts from doubled separators and "." parts are dropped, while ".." is kept so
        // NameRefusal can reject it: "dir\\\\.\\a.txt" gives dir and a.txt.
        if (!part.empty() && part != L".") names.push_back(part);
        if (end == std::wstring_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

bool IsDrivePath(std::wstring_view path) {
    // Needs the three characters "X:\" with a letter A to Z in either case; "C:" alone or "C:/x"
    // fail.
    return path.size() >= 3 && path[1] == L':' && path[2] == L'\\' && Upper(path[0]) >= L'A' && Upper(path[0]) <= L'Z';
}

// Characters Windows refuses in a name, "/" among them (it is a separator there too).
std::optional<std::string> NameRefusal(std::wstring_view name) {
    for (const wchar_t c : name) {
        if (c < 32) return "holds a control character";
        if (std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) {
            return "holds \"" + platform::WideToUtf8(std::wstring(1, c)) + "\", which Windows refuses in a name";
        }
    }
    if (name == L"..") return "climbs out of its folder with \"..\"";
    return std::nullopt;
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    // The root must be a prefix of the resolved path, component by component; weakly_canonical
    // resolves links and ".." in the parts that exist, so a link that leads out of the root fails.
    const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end();
}

}  // namespace

FileSystem::FileSystem() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "sim-machine-XXXXXX").string();
    // mkdtemp replaces the X characters with a unique name; without that folder the machine has
    // nowhere to keep files, so the process aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // The root is resolved too, so IsInside compares it with resolved paths on equal terms (for
    // example when the temp folder is itself a link).
    root_ = std::filesystem::canonical(pattern, error);
    if (error) root_ = pattern;
}

FileSystem::~FileSystem() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

void FileSystem::SetDrives(std::function<bool(wchar_t drive)> hasDrive) { hasDrive_ = std::move(hasDrive); }

std::optional<std::string> FileSystem::Refusal(std::wstring_view windowsPath) const {
    if (!IsDrivePath(windowsPath)) return "is not a full path on a drive (X:\\...)";
    const wchar_t drive = Upper(windowsPath[0]);
    // With no drive function set, every letter counts as a present drive.
    if (hasDrive_ && !hasDrive_(drive)) {
        return "is on drive " + std::string(1, static_cast<char>(drive)) + ":, which the machine does not have";
    }
    for (const std::wstring_view name : Names(windowsPath.substr(3))) {
        if (auto refusal = NameRefusal(name)) return refusal;
    }
    if (!HostPath(windowsPath)) return "leads outside the machine's folder";
    return std::nullopt;
}

std::optional<std::filesystem::path> FileSystem::HostPath(std::wstring_view windowsPath) const {
    if (!IsDrivePath(windowsPath)) return std::nullopt;
    const wchar_t drive = Upper(windowsPath[0]);
    if (hasDrive_ && !hasDrive_(drive)) return std::nullopt;
    std::filesystem::path path = root_ / std::string(1, static_cast<char>(drive));
    for (const std::wstring_view name : Names(windowsPath.substr(3))) {
        if (NameRefusal(name)) return std::nullopt;
        // A name that exists in another case is that name.
        std::wstring found(name);
        std::error_code error;
        // If the folder does not exist yet, the error ends the scan at once and the name is used
        // as given; otherwise the first match in any case is taken.
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
            const std::wstring existing = platform::Utf8ToWide(entry.path().filename().string());
            if (SameName(existing, name)) {
                found = existing;
                break;
            }
        }
        path /= platform::WideToUtf8(found);
    }
    if (!IsInside(path, root_)) return std::nullopt;
    return path;
}

bool FileSystem::Exists(std::wstring_view windowsPath) const {
    const auto path = HostPath(windowsPath);
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

std::string FileSystem::Read(std::wstring_view windowsPath) const {
    const auto path = HostPath(windowsPath);
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void FileSystem::Write(std::wstring_view windowsPath, std::string_view content) {
    const auto path = HostPath(windowsPath);
    if (!path) return;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    // Parent folders are created first so a write into a new folder works; trunc replaces any
    // earlier content.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void FileSystem::CreateFolder(std::wstring_view windowsPath) {
    const auto path = HostPath(windowsPath);
    if (!path) return;
    std::error_code error;
    std::filesystem::create_directories(*path, error);
}

// Builds a comparison key: every character upper-cased, empty and "." parts dropped, so
// "c:\\Tools\\.\\a.exe" becomes "C:\\TOOLS\\A.EXE".
std::wstring CanonicalWindowsPath(std::wstring_view windowsPath) {
    std::wstring canonical;
    std::wstring_view rest = windowsPath;
    if (IsDrivePath(windowsPath)) {
        canonical = std::wstring(1, Upper(windowsPath[0])) + L":";
        rest.remove_prefix(3);
    }
    for (const std::wstring_view name : Names(rest)) {
        canonical += L'\\';
        for (const wchar_t c : name) canonical += Upper(c);
    }
    // A bare drive such as "c:\\" is two characters at this point and gets its backslash back,
    // giving "C:\\".
    if (canonical.size() == 2) canonical += L'\\';
    return canonical;
}

}  // namespace sim
