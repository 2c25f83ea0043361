/*
 * File and device calls forwarded to the Windows API without security attributes, templates or
 * overlapped I/O. Byte-count out-parameters are optional here: each wrapper reads into a local and
 * copies it out only when the caller passed a pointer.
 */
#include "platform/device.h"

#include <windows.h>

namespace platform {

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition,
                   DWORD flagsAndAttributes) {
    return ::CreateFileW(path, access, shareMode, nullptr, disposition, flagsAndAttributes, nullptr);
}

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                   DWORD flagsAndAttributes) {
    return ::CreateFileA(path, access, shareMode, nullptr, disposition, flagsAndAttributes, nullptr);
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, const void* inBuffer, DWORD inSize,
                     void* outBuffer, DWORD outSize, DWORD* bytesReturned) {
    // Windows requires the byte count when the request is not overlapped.
    ::DWORD returned = 0;
    // The const_cast matches the Windows signature, which takes the input buffer as a non-const
    // pointer.
    const BOOL result = ::DeviceIoControl(device, controlCode, const_cast<void*>(inBuffer), inSize, outBuffer,
                                          outSize, &returned, nullptr);
    if (bytesReturned != nullptr) *bytesReturned = returned;
    return result;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
    ::LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
    const DWORD result = ::SetFilePointer(file, distanceLow, distanceHigh != nullptr ? &high : nullptr, moveMethod);
    if (distanceHigh != nullptr) *distanceHigh = high;
    return result;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
    ::DWORD done = 0;
    const BOOL result = ::ReadFile(file, buffer, bytesToRead, &done, nullptr);
    if (bytesRead != nullptr) *bytesRead = done;
    return result;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    ::DWORD done = 0;
    const BOOL result = ::WriteFile(file, buffer, bytesToWrite, &done, nullptr);
    if (bytesWritten != nullptr) *bytesWritten = done;
    return result;
}

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

}  // namespace platform
