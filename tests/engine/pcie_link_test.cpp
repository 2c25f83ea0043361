// The PCIe link texts of an NVMe drive's controller: the link values of the present SCSI
// adapter devices, and "----" for every way the lookup can fail.
#include "nvme_fixture.h"
#include "sim/os/pnp_devices.h"

namespace {

using namespace nvme_test;
using oculon::CAtaSmart;
using oculon::PcieLinkInfo;

constexpr const wchar_t* kController = L"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&2E8F8C3A&0&0008";

TEST(PcieLinkText, GenerationAndLanes) {
    const std::tuple<std::uint32_t, std::uint32_t, const wchar_t*> cases[] = {
        {1, 1, L"PCIe 1.0 x1"}, {2, 2, L"PCIe 2.0 x2"},  {3, 4, L"PCIe 3.0 x4"}, {4, 4, L"PCIe 4.0 x4"},
        {5, 8, L"PCIe 5.0 x8"}, {6, 16, L"PCIe 6.0 x16"}, {0, 4, L"----"},       {4, 0, L"----"},
        {0, 0, L"----"},
    };
    for (const auto& [speed, width, text] : cases) EXPECT_EQ(CAtaSmart::FormatPcieLink(speed, width), text);
}

class PcieLinkTest : public NvmeTest {};

TEST_F(PcieLinkTest, TheControllerIsFoundByItsExactInstanceIdAndItsFourValuesRead) {
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(L"PCI\\VEN_8086&DEV_2822\\3&11583659&0&FA").WithPcieLink(3, 4, 3, 4));
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 3, 4));
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(5, 8, 5, 8));
    EXPECT_EQ(Closed(CAtaSmart::GetPcieLinkInfo(kController)), (PcieLinkInfo{4, 4, 3, 4}));
    // Widths before speeds, maximum before current.
    std::vector<platform::DWORD> read;
    for (const auto& entry : machine_.trace().Calls("SetupDiGetDeviceProperty")) read.push_back(entry.code);
    EXPECT_EQ(read, (std::vector<platform::DWORD>{12, 11, 10, 9}));
    EXPECT_EQ(machine_.trace().Calls("SetupDiGetClassDevs")[0].flags, platform::DIGCF_PRESENT);
    EXPECT_EQ(machine_.trace().Count("SetupDiDestroyDeviceInfoList"), 1u);
}

TEST_F(PcieLinkTest, EveryFailedLookupGivesZerosAndReleasesTheSet) {
    struct Case {
        const char* what;
        std::function<void(sim::Machine&)> arrange;
        PcieLinkInfo expected;
    };
    const Case cases[] = {
        {"no adapter", [](sim::Machine&) {}, {}},
        {"an id that differs in case",
         [](sim::Machine& m) {
             std::wstring id = kController;
             id[0] = L'p';
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(id).WithPcieLink(4, 4, 4, 4));
         },
         {}},
        {"not present",
         [](sim::Machine& m) {
             auto device = sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4);
             device.present = false;
             m.pnpDevices().Add(device);
         },
         {}},
        {"another setup class",
         [](sim::Machine& m) {
             auto device = sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4);
             device.setupClass.Data1 ^= 1;
             m.pnpDevices().Add(device);
         },
         {}},
        {"no link properties", [](sim::Machine& m) { m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController)); }, {}},
        {"the current link alone",
         [](sim::Machine& m) { m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(0, 0, 3, 2)); },
         {0, 0, 3, 2}},
        {"no property function before Windows Vista",
         [](sim::Machine& m) {
             m.version().major = 5;
             m.version().minor = 1;
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
         },
         {}},
        {"no set",
         [](sim::Machine& m) {
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
             m.faults().Inject({.call = "SetupDiGetClassDevs"});
         },
         {}},
        {"the id cannot be read",
         [](sim::Machine& m) {
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
             m.faults().Inject({.call = "CM_Get_Device_ID", .target = kController});
         },
         {}},
        {"one property cannot be read",
         [](sim::Machine& m) {
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 16, 4, 8));
             m.faults().Inject({.call = "SetupDiGetDeviceProperty", .code = 12});
         },
         {4, 0, 4, 8}},
    };
    for (const Case& c : cases) {
        sim::Machine machine;
        const sim::ScopedActiveMachine active(machine);
        c.arrange(machine);
        EXPECT_EQ(CAtaSmart::GetPcieLinkInfo(kController), c.expected) << c.what;
        EXPECT_EQ(machine.handles().OpenCount(), 0u) << c.what << ": the set is released";
    }
}

TEST_F(PcieLinkTest, WithoutWmiThereIsNoControllerId) {
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 3, 4));
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(0), L"");
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(-1), L"");
    EXPECT_EQ(CAtaSmart::GetPcieLinkInfo(L""), PcieLinkInfo{});
}

}  // namespace
