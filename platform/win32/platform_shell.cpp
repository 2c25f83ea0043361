/*
 * Forwards the shell's open-or-run request to Windows, casting the window handle to the native
 * type; a returned value above 32 means success.
 */
#include "platform/shell.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

HINSTANCE ShellExecuteW(HWND window, const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int showCommand) {
    return ::ShellExecuteW(static_cast<::HWND>(window), operation, file, parameters, directory, showCommand);
}

}  // namespace platform
