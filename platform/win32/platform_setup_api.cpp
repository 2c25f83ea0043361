#include "platform/setup_api.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>

namespace platform {

static_assert(sizeof(platform::SP_DEVINFO_DATA) == sizeof(::SP_DEVINFO_DATA));
static_assert(offsetof(platform::SP_DEVINFO_DATA, ClassGuid) == offsetof(::SP_DEVINFO_DATA, ClassGuid));
static_assert(offsetof(platform::SP_DEVINFO_DATA, DevInst) == offsetof(::SP_DEVINFO_DATA, DevInst));
static_assert(offsetof(platform::SP_DEVINFO_DATA, Reserved) == offsetof(::SP_DEVINFO_DATA, Reserved));
static_assert(sizeof(platform::DEVPROPKEY) == sizeof(::DEVPROPKEY));
static_assert(offsetof(platform::DEVPROPKEY, pid) == offsetof(::DEVPROPKEY, pid));
static_assert(sizeof(platform::GUID) == sizeof(::GUID));
static_assert(platform::DIGCF_PRESENT == DIGCF_PRESENT);
static_assert(platform::CR_SUCCESS == CR_SUCCESS && platform::CR_BUFFER_SMALL == CR_BUFFER_SMALL);
static_assert(platform::CR_INVALID_POINTER == CR_INVALID_POINTER && platform::CR_INVALID_DEVNODE == CR_INVALID_DEVNODE);
static_assert(platform::MAX_DEVICE_ID_LEN == MAX_DEVICE_ID_LEN);
static_assert(platform::DEVPROP_TYPE_UINT32 == DEVPROP_TYPE_UINT32 && platform::DEVPROP_TYPE_BYTE == DEVPROP_TYPE_BYTE);
static_assert(platform::ERROR_NOT_FOUND == ERROR_NOT_FOUND && platform::ERROR_NO_MORE_ITEMS == ERROR_NO_MORE_ITEMS);
static_assert(platform::ERROR_INVALID_USER_BUFFER == ERROR_INVALID_USER_BUFFER);

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsW(reinterpret_cast<const ::GUID*>(classGuid), enumerator, static_cast<::HWND>(parent),
                                  flags);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    return ::SetupDiEnumDeviceInfo(set, index, reinterpret_cast<::SP_DEVINFO_DATA*>(data));
}

CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG length, ULONG flags) {
    return ::CM_Get_Device_IDW(devInst, buffer, length, flags);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }

}  // namespace platform
