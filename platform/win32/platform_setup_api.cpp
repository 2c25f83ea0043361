/*
 * Forwards device enumeration calls to SetupAPI and the configuration manager. Constants from this
 * layer's header are captured into ours while their names still refer to this layer. The static
 * checks after the SDK includes then compare each captured value and each structure layout with
 * the SDK's, so a mismatch stops the build.
 */
#include "platform/setup_api.h"

// Taken before <windows.h>, which defines these names as macros.
namespace ours {
// Each constant here has a matching check below, so a value that differs from the SDK's fails the
// build.
constexpr platform::DWORD kPresent = platform::DIGCF_PRESENT;
constexpr platform::CONFIGRET kSuccess = platform::CR_SUCCESS;
constexpr platform::CONFIGRET kBufferSmall = platform::CR_BUFFER_SMALL;
constexpr platform::CONFIGRET kInvalidPointer = platform::CR_INVALID_POINTER;
constexpr platform::CONFIGRET kInvalidDevnode = platform::CR_INVALID_DEVNODE;
constexpr platform::ULONG kMaxDeviceIdLength = platform::MAX_DEVICE_ID_LEN;
constexpr platform::DEVPROPTYPE kUint32 = platform::DEVPROP_TYPE_UINT32;
constexpr platform::DEVPROPTYPE kByte = platform::DEVPROP_TYPE_BYTE;
constexpr platform::DWORD kNotFound = platform::ERROR_NOT_FOUND;
constexpr platform::DWORD kNoMoreItems = platform::ERROR_NO_MORE_ITEMS;
constexpr platform::DWORD kInvalidUserBuffer = platform::ERROR_INVALID_USER_BUFFER;
}  // namespace ours

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>

namespace platform {

// SP_DEVINFO_DATA is passed by reinterpret cast, so its size and the offset of each later field
// must match.
static_assert(sizeof(platform::SP_DEVINFO_DATA) == sizeof(::SP_DEVINFO_DATA));
static_assert(offsetof(platform::SP_DEVINFO_DATA, ClassGuid) == offsetof(::SP_DEVINFO_DATA, ClassGuid));
static_assert(offsetof(platform::SP_DEVINFO_DATA, DevInst) == offsetof(::SP_DEVINFO_DATA, DevInst));
static_assert(offsetof(platform::SP_DEVINFO_DATA, Reserved) == offsetof(::SP_DEVINFO_DATA, Reserved));
// DEVPROPKEY and GUID also cross by cast, so their sizes must agree.
static_assert(sizeof(platform::DEVPROPKEY) == sizeof(::DEVPROPKEY));
static_assert(offsetof(platform::DEVPROPKEY, pid) == offsetof(::DEVPROPKEY, pid));
static_assert(sizeof(platform::GUID) == sizeof(::GUID));
static_assert(ours::kPresent == DIGCF_PRESENT);
static_assert(ours::kSuccess == CR_SUCCESS && ours::kBufferSmall == CR_BUFFER_SMALL);
static_assert(ours::kInvalidPointer == CR_INVALID_POINTER && ours::kInvalidDevnode == CR_INVALID_DEVNODE);
static_assert(ours::kMaxDeviceIdLength == MAX_DEVICE_ID_LEN);
static_assert(ours::kUint32 == DEVPROP_TYPE_UINT32 && ours::kByte == DEVPROP_TYPE_BYTE);
static_assert(ours::kNotFound == ERROR_NOT_FOUND && ours::kNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(ours::kInvalidUserBuffer == ERROR_INVALID_USER_BUFFER);

// Returns a device information set that must be released with SetupDiDestroyDeviceInfoList; on
// failure Windows returns INVALID_HANDLE_VALUE, not null.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsW(reinterpret_cast<const ::GUID*>(classGuid), enumerator, static_cast<::HWND>(parent),
                                  flags);
}

// Enumerate with index counting up from zero until the call fails with ERROR_NO_MORE_ITEMS; the
// caller must set data's cbSize first.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    return ::SetupDiEnumDeviceInfo(set, index, reinterpret_cast<::SP_DEVINFO_DATA*>(data));
}

// length counts wide characters; MAX_DEVICE_ID_LEN plus one for the terminator holds any device
// instance ID.
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG length, ULONG flags) {
    return ::CM_Get_Device_IDW(devInst, buffer, length, flags);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }

}  // namespace platform
