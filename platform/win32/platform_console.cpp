/*
 * Console output and startup calls for Windows builds; both print functions format through
 * vfprintf and flush at once, so each message is written out before the call returns.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include <windows.h>

namespace platform {
namespace {

int Print(std::FILE* stream, const char* format, std::va_list arguments) {
    // Gives vfprintf's count of characters written, negative on an error.
    const int length = std::vfprintf(stream, format, arguments);
    std::fflush(stream);
    return length;
}

}  // namespace

// Returns the process's command line as the Windows function gives it, unchanged.
const char* GetCommandLineA() { return ::GetCommandLineA(); }

BOOL FreeConsole() { return ::FreeConsole(); }

int PrintStandardOutput(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = Print(stdout, format, arguments);
    va_end(arguments);
    return length;
}

int PrintStandardError(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = Print(stderr, format, arguments);
    va_end(arguments);
    return length;
}

// A program without the class library's window: there is nothing that could fail.
BOOL AfxWinInit(HMODULE instance, HMODULE, const char*, int) { return instance != nullptr ? TRUE : FALSE; }

}  // namespace platform
