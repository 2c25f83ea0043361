// The registry: keys under the predefined roots, string values, and the 64-bit view.
#pragma once

#include "platform/access_rights.h"
#include "platform/types.h"

namespace platform {

struct RegistryKey;
using HKEY = RegistryKey*;

// The predefined keys, with the values Windows gives them (sign-extended on 64-bit builds).
inline HKEY PredefinedKey(std::uint32_t value) {
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}
inline const HKEY HKEY_CLASSES_ROOT = PredefinedKey(0x80000000u);
inline const HKEY HKEY_CURRENT_USER = PredefinedKey(0x80000001u);
inline const HKEY HKEY_LOCAL_MACHINE = PredefinedKey(0x80000002u);
inline const HKEY HKEY_USERS = PredefinedKey(0x80000003u);

using REGSAM = DWORD;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001u;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002u;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004u;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008u;
inline constexpr REGSAM KEY_NOTIFY = 0x0010u;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020u;
inline constexpr REGSAM KEY_READ = 0x00020019u;
inline constexpr REGSAM KEY_WRITE = 0x00020006u;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003Fu;
// The view of a 32-bit program on 64-bit Windows: the 64-bit keys, or its own redirected ones.
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100u;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200u;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000u;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// Each call returns ERROR_SUCCESS or a system error code (it does not set the last error).
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens with the most access the caller may have.
LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result);
LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result,
                     DWORD* disposition);
// Deletes a key that has no subkeys.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size);
// `size` gives the buffer's size and receives the value's; data may be null to ask for the size.
// A buffer that is too small gives ERROR_MORE_DATA. A string stored without its terminating
// zero is handed over with one added, and counted.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size);
LONG RegCloseKey(HKEY key);

// Owns an open key and closes it when it goes out of scope.
class ScopedRegistryKey {
public:
    ScopedRegistryKey() = default;
    ~ScopedRegistryKey() { reset(); }
    ScopedRegistryKey(const ScopedRegistryKey&) = delete;
    ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

    HKEY get() const { return key_; }
    // For the open calls to fill; closes what was held.
    HKEY* receive() {
        reset();
        return &key_;
    }
    void reset() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace platform
