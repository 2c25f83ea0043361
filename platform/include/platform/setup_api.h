// The device installation functions the engine uses to read a device's properties: the set
// of present devices of one setup class, its members with their instance ids, and a property
// of a member through SetupDiGetDevicePropertyW, which the caller looks up at run time in the
// loaded "Setupapi.dll" (systems before Windows Vista lack it). Structures and values are
// those of Windows.
//
// Translation units that also include <windows.h> must include this header first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "platform/ui_types.h"  // GUID

namespace platform {

using ULONG = std::uint32_t;
#if defined(_WIN64)
using ULONG_PTR = std::uint64_t;
#else
using ULONG_PTR = std::uint32_t;
#endif

constexpr bool SameGuid(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
static_assert(sizeof(GUID) == 16);

using HDEVINFO = void*;  // INVALID_HANDLE_VALUE when a set could not be made
using DEVINST = DWORD;
using CONFIGRET = DWORD;
using DEVPROPTYPE = ULONG;
using DEVPROPID = ULONG;

struct SP_DEVINFO_DATA {
    DWORD cbSize;  // sizeof(SP_DEVINFO_DATA), set by the caller
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
static_assert(offsetof(SP_DEVINFO_DATA, ClassGuid) == 4);
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);
static_assert(offsetof(SP_DEVINFO_DATA, Reserved) == 24);
#if !defined(_WIN64)
static_assert(sizeof(SP_DEVINFO_DATA) == 28);
#endif

struct DEVPROPKEY {
    GUID fmtid;
    DEVPROPID pid;
};
static_assert(sizeof(DEVPROPKEY) == 20);

inline constexpr GUID GUID_DEVCLASS_SCSIADAPTER = {
    0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The PCI device properties of the link.
inline constexpr GUID kPciDevicePropertySet = {
    0x3AB22E31, 0x8264, 0x4B4E, {0x9A, 0xF5, 0xA8, 0xD2, 0xD8, 0xE3, 0x3E, 0x62}};
inline constexpr DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkSpeed = {kPciDevicePropertySet, 9};
inline constexpr DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkWidth = {kPciDevicePropertySet, 10};
inline constexpr DEVPROPKEY DEVPKEY_PciDevice_MaxLinkSpeed = {kPciDevicePropertySet, 11};
inline constexpr DEVPROPKEY DEVPKEY_PciDevice_MaxLinkWidth = {kPciDevicePropertySet, 12};

// Flags of SetupDiGetClassDevsW.
inline constexpr DWORD DIGCF_PRESENT = 0x00000002;

inline constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00000000;
inline constexpr DEVPROPTYPE DEVPROP_TYPE_BYTE = 0x00000003;
inline constexpr DEVPROPTYPE DEVPROP_TYPE_UINT32 = 0x00000007;

inline constexpr CONFIGRET CR_SUCCESS = 0x00000000;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x00000003;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x00000005;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x0000001A;

// Device instance ids are at most this long, with the terminator.
inline constexpr ULONG MAX_DEVICE_ID_LEN = 200;

inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// The present devices of a setup class (classGuid, no enumerator and no window, flags with
// DIGCF_PRESENT), or INVALID_HANDLE_VALUE with the last error set.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND parent, DWORD flags);

// Member `index` of the set into `data`, whose cbSize the caller has set; FALSE with
// ERROR_NO_MORE_ITEMS past the last one.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);

// The instance id of a device node, terminated, into `buffer` of `length` characters.
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG length, ULONG flags);

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// The type of SetupDiGetDevicePropertyW as GetProcAddress finds it.
using SetupDiGetDevicePropertyWFunction = BOOL(PLATFORM_STDCALL*)(HDEVINFO set, SP_DEVINFO_DATA* data,
                                                                   const DEVPROPKEY* key, DEVPROPTYPE* type,
                                                                   BYTE* buffer, DWORD bufferSize,
                                                                   DWORD* requiredSize, DWORD flags);

// Owns a device information set and destroys it when it goes out of scope.
class ScopedDeviceInfoSet {
public:
    explicit ScopedDeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~ScopedDeviceInfoSet() {
        if (valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    ScopedDeviceInfoSet(const ScopedDeviceInfoSet&) = delete;
    ScopedDeviceInfoSet& operator=(const ScopedDeviceInfoSet&) = delete;

    HDEVINFO get() const { return set_; }
    bool valid() const { return set_ != nullptr && set_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }

private:
    HDEVINFO set_;
};

}  // namespace platform
