#include "sim/os/file_system.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text.h"

namespace sim {

FileSystem::FileSystem() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "sim-machine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
}

FileSystem::~FileSystem() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

std::optional<std::filesystem::path> FileSystem::HostPath(std::wstring_view windowsPath) const {
    if (windowsPath.size() < 3 || windowsPath[1] != L':' || windowsPath[2] != L'\\') return std::nullopt;
    const wchar_t drive = platform::AsciiToUpper(windowsPath[0]);
    if (drive < L'A' || drive > L'Z') return std::nullopt;
    std::filesystem::path path = root_ / std::string(1, static_cast<char>(drive));
    std::wstring_view rest = windowsPath.substr(3);
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, end);
        if (part == L"..") return std::nullopt;  // never leave the machine's folder
        if (!part.empty() && part != L".") path /= platform::WideToUtf8(part);
        if (end == std::wstring_view::npos) break;
        rest.remove_prefix(end + 1);
    }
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
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void FileSystem::CreateFolder(std::wstring_view windowsPath) {
    const auto path = HostPath(windowsPath);
    if (!path) return;
    std::error_code error;
    std::filesystem::create_directories(*path, error);
}

}  // namespace sim
