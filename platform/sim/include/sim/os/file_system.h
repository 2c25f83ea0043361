// The machine's files, kept in a private temporary folder: "C:\dir\file" lives at
// <root>/C/dir/file.
#pragma once

#include <filesystem>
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

    // The host path of an absolute Windows path ("X:\..."), or none for any other path.
    std::optional<std::filesystem::path> HostPath(std::wstring_view windowsPath) const;

    // Test helpers on Windows paths.
    bool Exists(std::wstring_view windowsPath) const;
    std::string Read(std::wstring_view windowsPath) const;
    void Write(std::wstring_view windowsPath, std::string_view content);
    void CreateFolder(std::wstring_view windowsPath);

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace sim
