/*
 * Forwards module lookup, library loading and system-directory queries to Windows, casting this
 * layer's module handle to the native one.
 */
#include "platform/module.h"

#include <windows.h>

namespace platform {

DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size) {
    return ::GetModuleFileNameW(static_cast<::HMODULE>(module), buffer, size);
}

UINT GetSystemDirectoryW(wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }

// GetModuleHandleW adds no reference, so its result must not be passed to FreeLibrary.
HMODULE GetModuleHandleW(const wchar_t* moduleName) { return ::GetModuleHandleW(moduleName); }

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    return ::GetModuleFileNameA(static_cast<::HMODULE>(module), buffer, size);
}

HMODULE GetModuleHandleA(const char* moduleName) { return ::GetModuleHandleA(moduleName); }

HMODULE LoadLibraryA(const char* fileName) { return ::LoadLibraryA(fileName); }

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(static_cast<::HMODULE>(module)); }

// The address comes back as this layer's FARPROC; callers must cast it to the real signature
// before calling it.
FARPROC GetProcAddress(HMODULE module, const char* procName) {
    return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

}  // namespace platform
