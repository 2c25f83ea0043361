#include <gtest/gtest.h>

#include "engine/controller_maps.h"

namespace {

using oculon::ControllerMapText;

TEST(DriverVersionTest, TenTimesTheVersionFromItsDecimalText) {
    const struct {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"9.2.0.120", 92}, {L"9.20.1", 92}, {L"9.2", 92}, {L"9.1.0", 91}, {L"9.3", 93}, {L"10.0", 100},
        {L"9", 90},         {L"", 0},        {L"abc", 0}, {L" 9.2", 92}, {L"9.x", 90}, {L"99999999999.9", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(oculon::DriverVersionTimesTen(c.text), c.expected) << c.text;
}

TEST(SiliconImageChipTest, NumberAfterTheMakersName) {
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI 3132 SATALink Controller"), 3132u);
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI 3114 SoftRaid 5 Controller"), 3114u);
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI SATALink"), 0u);
}

TEST(UsbIdsTest, VendorAndProductFromTheBridgesDeviceId) {
    const auto ids = oculon::UsbIdsOfDeviceId(L"USB\\VID_152D&PID_0578\\0123456789AB");
    EXPECT_EQ(ids.vendorId, 0x152D);
    EXPECT_EQ(ids.productId, 0x0578);
    const auto none = oculon::UsbIdsOfDeviceId(L"PCI\\\\VEN_8086&DEV_A36D&SUBSYS_00000000\\\\3&11583659&0&A0");
    EXPECT_EQ(none.vendorId, 0);
    EXPECT_EQ(none.productId, 0);
}

TEST(ControllerMapTextTest, ControllersWithTheirDevicesAndChannelsNestedUnderTheirController) {
    ControllerMapText map;
    map.OpenController(L"Standard Dual Channel PCI IDE Controller", L" [ATA]");
    map.AddDevice(L"ATA Channel 0 (0)");
    map.AddDevice(L"ATA Channel 1 (1)");
    map.OpenController(L"ATA Channel 0 (0)", L" [ATA]");
    map.AddDevice(L"ST3500418AS");
    map.OpenController(L"ATA Channel 1 (1)", L" [ATA]");
    map.OpenController(L"Microsoft Storage Spaces Controller", L" [SCSI]");
    EXPECT_EQ(map.Join(),
              L" + Standard Dual Channel PCI IDE Controller [ATA]\r\n"
              L"   + ATA Channel 0 (0)\r\n"
              L"     - ST3500418AS\r\n"
              L"   - ATA Channel 1 (1)\r\n"
              L" - Microsoft Storage Spaces Controller [SCSI]\r\n");
}

}  // namespace
