/*
 * Forwards registry calls to Windows. Keys cross by reinterpret cast. Each call that opens or
 * creates a key receives it into a native local first and copies it out only when the caller gave
 * somewhere to put it.
 */
#include "platform/registry.h"

#include <windows.h>

// Our predefined keys have the same values as Windows' own, so keys convert as they are.
namespace platform {
namespace {

::HKEY Native(HKEY key) { return reinterpret_cast<::HKEY>(key); }
// Views a native key slot as this layer's key type; the size check below keeps the copy from
// reading too few or too many bytes.
HKEY* Ours(::HKEY* key) { return reinterpret_cast<HKEY*>(key); }

}  // namespace

static_assert(sizeof(::HKEY) == sizeof(HKEY));

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result) {
    ::HKEY opened = nullptr;
    const LONG error = ::RegOpenKeyExA(Native(key), subKey, options, access, &opened);
    // The local starts null, so when Windows writes no key the caller receives null rather than an
    // old value.
    if (result != nullptr) *result = *Ours(&opened);
    return error;
}

LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
    ::HKEY opened = nullptr;
    const LONG error = ::RegOpenKeyA(Native(key), subKey, &opened);
    if (result != nullptr) *result = *Ours(&opened);
    return error;
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result) {
    ::HKEY created = nullptr;
    const LONG error = ::RegCreateKeyA(Native(key), subKey, &created);
    if (result != nullptr) *result = *Ours(&created);
    return error;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result, DWORD* disposition) {
    ::HKEY created = nullptr;
    ::DWORD how = 0;
    // The reserved argument, class and security attributes are fixed at zero or null, so callers
    // cannot set them.
    const LONG error =
        ::RegCreateKeyExA(Native(key), subKey, 0, nullptr, options, access, nullptr, &created, &how);
    if (result != nullptr) *result = *Ours(&created);
    if (disposition != nullptr) *disposition = how;
    return error;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) { return ::RegDeleteKeyA(Native(key), subKey); }

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
    return ::RegSetValueExA(Native(key), valueName, 0, type, data, size);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
    ::DWORD valueType = 0;
    ::DWORD length = size != nullptr ? *size : 0;
    // The buffer size goes in through a local, and the length Windows reports comes back out,
    // including the needed size when the buffer is too small.
    const LONG error = ::RegQueryValueExA(Native(key), valueName, nullptr, &valueType, data,
                                          size != nullptr ? &length : nullptr);
    if (type != nullptr) *type = valueType;
    if (size != nullptr) *size = length;
    return error;
}

LONG RegCloseKey(HKEY key) { return ::RegCloseKey(Native(key)); }

}  // namespace platform
