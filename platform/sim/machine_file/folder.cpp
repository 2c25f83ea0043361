// A machine file on the host and the data files in its folder.
#include <fstream>
#include <system_error>

#include "sim/machine_file.h"

namespace sim {
namespace {

// Reads at most `limit` + 1 bytes of a regular file.
DataFileRead ReadAtMost(const std::filesystem::path& path, std::size_t limit) {
    // The error_code form does not throw; any error counts as missing.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return {{}, "is missing"};
    if (std::filesystem::is_directory(status)) return {{}, "is a folder"};
    if (!std::filesystem::is_regular_file(status)) return {{}, "is not a regular file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, "cannot be read"};
    // One byte more than the limit: with limit 512, a 600-byte file returns 513 bytes, which tells
    // the caller it was too long.
    std::vector<std::uint8_t> bytes(limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Shrinks to the bytes actually read, so a short file returns its real length.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return {std::move(bytes), {}};
}

// A data file's name: relative, "/" between its parts, and inside the folder once links are
// followed.
DataFileRead ReadDataFile(const std::filesystem::path& folder, std::string_view name, std::size_t limit) {
    const std::filesystem::path relative(name);
    // Empty, absolute and rooted names are refused before any path is built.
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return {{}, "is not named relative to the machine file's folder"};
    }
    // Any ".." part is refused, even one that would stay inside the folder.
    for (const auto& part : relative) {
        if (part == "..") return {{}, "climbs out of the machine file's folder with \"..\""};
    }
    // Backslashes and NUL bytes are refused, so only "/" separates folders.
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return {{}, "is not named with \"/\" between its folders"};
    }
    std::error_code error;
    // Resolves links in the parts that exist, so a link inside the folder that points out is
    // caught by the prefix check below.
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    const std::filesystem::path path = std::filesystem::weakly_canonical(base / relative, error);
    if (error) return {{}, "cannot be read"};
    // The resolved path must begin with every part of the resolved folder: folder /m and path
    // /m/d/x.bin pass, path /n/x.bin does not.
    const auto [end, at] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    if (end != base.end()) return {{}, "lies outside the machine file's folder"};
    return ReadAtMost(path, limit);
}

}  // namespace

MachineFileResult LoadMachineFile(Machine& machine, const std::filesystem::path& file) {
    const std::string name = file.string();
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) return {false, name + ": there is no such file"};
    if (std::filesystem::is_directory(status)) return {false, name + ": is a folder, not a machine file"};
    if (!std::filesystem::is_regular_file(status)) return {false, name + ": is not a regular file"};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return {false, name + ": cannot be read"};
    // The size is checked before reading; the message gives the limit in whole MiB.
    if (size > kMaxMachineFileBytes) {
        return {false, name + ": is larger than a machine file may be (" + std::to_string(kMaxMachineFileBytes / (1024 * 1024)) +
                           " MiB)"};
    }
    const DataFileRead text = ReadAtMost(file, static_cast<std::size_t>(kMaxMachineFileBytes));
    if (!text.problem.empty()) return {false, name + ": " + text.problem};
    // Checked again on the bytes read, as the file can grow after its size was taken.
    if (text.bytes.size() > kMaxMachineFileBytes) {
        return {false, name + ": is larger than a machine file may be"};
    }
    // A bare name such as "m.json" has no parent, so its data files resolve against ".".
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The folder is captured by value, so the reader owns its own copy of the path.
    const DataFileReader readDataFile = [folder](std::string_view dataFile, std::size_t limit) {
        return ReadDataFile(folder, dataFile, limit);
    };
    return LoadMachineJson(machine, {reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()}, readDataFile,
                           name);
}

}  // namespace sim
