// The machine's files, kept in a private temporary folder: "C:\dir\file" lives at
// <root>/C/dir/file. Paths follow Windows' rules: doubled and trailing separators resolve as
// single ones, "." names the folder itself, names compare without regard to case. Nothing is
// kept outside the folder: a path on a drive the machine does not have, a name holding "/",
// ":" or another character Windows refuses in names, a "..", or a path that would lead out of
// the folder is refused.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

class FileSystem {
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Which drive letters (upper case) the machine has; every one until this is set.
    void SetDrives(std::function<bool(wchar_t drive)> hasDrive);

    // Why a Windows path is refused, or none when the machine may keep a file there.
    std::optional<std::string> Refusal(std::wstring_view windowsPath) const;
    // The host path of an absolute Windows path ("X:\..."), or none for a refused path. Names
    // that exist already are found whatever their case.
    std::optional<std::filesystem::path> HostPath(std::wstring_view windowsPath) const;

    // Test helpers on Windows paths.
    bool Exists(std::wstring_view windowsPath) const;
    std::string Read(std::wstring_view windowsPath) const;
    void Write(std::wstring_view windowsPath, std::string_view content);
    void CreateFolder(std::wstring_view windowsPath);

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::function<bool(wchar_t)> hasDrive_;
};

// One spelling of a Windows path for comparing paths as Windows does: upper case, single
// separators, no "." parts and no trailing separator.
std::wstring CanonicalWindowsPath(std::wstring_view windowsPath);

}  // namespace sim
