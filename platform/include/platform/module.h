// The running program's module, the system folder and lookup of system functions by name.
#pragma once

#include "platform/types.h"

namespace platform {

using FARPROC = void (*)();

// Path of a module of the process (null: the program itself). A buffer that is too small
// receives the truncated path; the result is then the buffer size and the last error
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

// The folder of Windows' own programs ("C:\Windows\system32"), without a trailing backslash:
// its length, or, when the buffer cannot hold it and its terminating zero, the size it needs.
UINT GetSystemDirectoryW(wchar_t* buffer, UINT size);

// A loaded module by name ("kernel32"), or null with the last error set.
HMODULE GetModuleHandleW(const wchar_t* moduleName);

// 8-bit forms of the same.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
HMODULE GetModuleHandleA(const char* moduleName);

// Loads a system module by name ("kernel32.dll") for the caller, who frees it again.
HMODULE LoadLibraryA(const char* fileName);
BOOL FreeLibrary(HMODULE module);

// An exported function of a module, or null when the module has no such export. The caller
// casts it to the function's real type.
FARPROC GetProcAddress(HMODULE module, const char* procName);

}  // namespace platform
