// Plain files: delete, and append that is on disk when the call returns.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

BOOL DeleteFileW(const wchar_t* path);

// Opens the file for appending (creating it when absent), writes the bytes, flushes them to
// disk and closes it. FALSE when the file cannot be opened or written.
BOOL AppendToFile(const wchar_t* path, const void* data, std::size_t size);

}  // namespace platform
