#include "platform/file.h"

#include <cstdio>
#include <memory>

#include <windows.h>

namespace platform {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

BOOL DeleteFileW(const wchar_t* path) { return ::DeleteFileW(path); }

BOOL AppendToFile(const wchar_t* path, const void* data, std::size_t size) {
    // "c": the flush commits the bytes to disk, so a line survives an abrupt end.
    std::unique_ptr<std::FILE, FileCloser> file(::_wfopen(path, L"abc"));
    if (!file) return FALSE;
    if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return FALSE;
    return std::fflush(file.get()) == 0 ? TRUE : FALSE;
}

}  // namespace platform
