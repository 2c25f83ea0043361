// The device installation functions the engine reads a controller's PCI link through: the set
// of present SCSI adapters, their instance ids, a property of each, the set released. Wine
// may have no SCSI adapter at all; the walk over the set then checks its end alone.
#include <string>

#include "fixture.h"
#include "platform/module.h"
#include "platform/setup_api.h"

namespace conformance {
namespace {

using namespace platform;

SetupDiGetDevicePropertyWFunction PropertyFunction() {
    return reinterpret_cast<SetupDiGetDevicePropertyWFunction>(
        GetProcAddress(GetModuleHandleW(L"Setupapi.dll"), "SetupDiGetDevicePropertyW"));
}

TEST_F(PlatformConformance, PresentScsiAdaptersAreWalkedToTheEndOfTheSet) {
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    const auto getProperty = PropertyFunction();
    ASSERT_NE(getProperty, nullptr) << "the loaded Setupapi.dll exports the property function";
    DWORD index = 0;
    for (;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set, index, &device)) {
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_TRUE(SameGuid(device.ClassGuid, GUID_DEVCLASS_SCSIADAPTER));
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        ASSERT_EQ(CM_Get_Device_IDW(device.DevInst, id, MAX_DEVICE_ID_LEN, 0), CR_SUCCESS);
        EXPECT_FALSE(std::wstring(id).empty());
        wchar_t tooSmall[1] = {L'x'};
        EXPECT_EQ(CM_Get_Device_IDW(device.DevInst, tooSmall, 1, 0), CR_BUFFER_SMALL);

        // A link property is a 32-bit value, or is not there.
        BYTE value[1024] = {};
        DEVPROPTYPE type = 0;
        DWORD required = 0;
        if (getProperty(set, &device, &DEVPKEY_PciDevice_MaxLinkWidth, &type, value, sizeof(value), &required, 0)) {
            EXPECT_EQ(type, DEVPROP_TYPE_UINT32);
            EXPECT_EQ(required, 4u);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
        }
    }
    SP_DEVINFO_DATA unsized{};
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &unsized));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
}  // namespace conformance
