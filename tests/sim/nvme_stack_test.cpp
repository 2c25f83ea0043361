// NVMe drives in the storage stack: behind the NVMe driver and behind a USB-NVMe bridge, their
// descriptors, geometry, addresses and WMI objects; and in machine files.
#include <cstring>

#include "platform/text.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/usb_nvme_bridge.h"
#include "sim/machine_file.h"
#include "stack_fixture.h"

namespace {

using namespace stack_test;
using namespace platform;

sim::NvmeDrive::Data SamsungData() {
    sim::NvmeDrive::Data data;
    const auto put = [&](std::size_t at, const char* text, std::size_t width) {
        std::memset(data.controller.data() + at, ' ', width);
        std::memcpy(data.controller.data() + at, text, std::strlen(text));
    };
    put(4, "S4EWNX0N123456", 20);
    put(24, "Samsung SSD 970 EVO Plus 500GB", 40);
    put(64, "2B2QEXM7", 8);
    sim::NvmeIdentifyBlock space{};
    const std::uint64_t blocks = 976773168;
    for (int i = 0; i < 8; ++i) space[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(blocks >> (8 * i));
    space[130] = 9;  // 512-byte blocks
    data.namespaces.push_back(space);
    data.healthLog.fill(0x33);
    return data;
}

class NvmeStackTest : public StackTest {
protected:
    std::shared_ptr<sim::NvmeDrive> drive_ = std::make_shared<sim::NvmeDrive>(SamsungData());
};

TEST_F(NvmeStackTest, AnNvmeDriveOfTheNvmeDriverIsAPhysicalDriveOnTheNvmeBus) {
    auto nvme = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", nvme);
    EXPECT_EQ(nvme->Media().SectorCount(), 976773168u);

    const Answer descriptor = Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, Bytes(12), 4096);
    ASSERT_TRUE(descriptor.ok) << descriptor.error;
    EXPECT_EQ(Le32(descriptor.out, 28), 17u);  // BusTypeNvme
    EXPECT_EQ(TextAt(descriptor.out, 12), "NVMe");
    EXPECT_EQ(TextAt(descriptor.out, 16), "Samsung SSD 970");
    EXPECT_EQ(TextAt(descriptor.out, 20), "2B2QEXM7");
    EXPECT_EQ(TextAt(descriptor.out, 24), "S4EWNX0N123456");
    const Answer geometry = Send(L"\\\\.\\PhysicalDrive2", kGetDriveGeometry, {}, 24);
    ASSERT_TRUE(geometry.ok);
    EXPECT_EQ(Le32(geometry.out, 0), 976773168u / (255 * 63));
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kAtaPassThrough, Bytes(556), 556).error, ERROR_INVALID_FUNCTION);

    // On the standard NVM Express controller, as the system shows it.
    const sim::WmiContents contents = machine_.wmi().Contents();
    const sim::WmiObjectData* disk = nullptr;
    for (const auto& object : contents.objects) {
        if (object.className == L"Win32_DiskDrive" && object.Find(L"Index")->integer == 2) disk = &object;
    }
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->Find(L"Model")->text, L"NVMe Samsung SSD 970");
    EXPECT_EQ(disk->Find(L"InterfaceType")->text, L"SCSI");
    EXPECT_TRUE(disk->Find(L"PNPDeviceID")->text.starts_with(L"SCSI\\DISK&VEN_NVME&PROD_SAMSUNG_SSD_970\\"));
    bool onNvmeController = false;
    for (const auto& object : contents.objects) {
        if (object.className == L"Win32_SCSIController") {
            onNvmeController = object.Find(L"Name")->text == L"Standard NVM Express Controller";
        }
    }
    EXPECT_TRUE(onNvmeController);
}

TEST_F(NvmeStackTest, ADriveThatTellsAnAddressOfItsOwnSitsOnThatPortOrTellsNone) {
    auto pinned = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
    pinned->SetScsiAddress(sim::ScsiAddress{5, 1, 0, 0});
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", pinned);
    const auto port = machine_.FindDevice(L"\\\\.\\Scsi5:");
    ASSERT_NE(std::dynamic_pointer_cast<sim::ScsiPort>(port), nullptr) << "a port made for it";
    EXPECT_EQ(std::dynamic_pointer_cast<sim::ScsiPort>(port)->Target(1, 0), pinned);
    const Answer address = Send(L"\\\\.\\PhysicalDrive2", kGetScsiAddress, {}, 8);
    ASSERT_TRUE(address.ok);
    EXPECT_EQ(address.out, (Bytes{8, 0, 0, 0, 5, 1, 0, 0}));
    // A device a test puts at the port's name takes it over (a vendor's miniport, say).
    auto miniport = std::make_shared<sim::DiskImage>(8);
    machine_.AddDevice(L"\\\\.\\Scsi5:", miniport);
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\Scsi5:"), miniport);

    auto silent = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
    silent->SetScsiAddress(std::nullopt);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive3", silent);
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive3", kGetScsiAddress, {}, 8).error, ERROR_INVALID_FUNCTION);
}

TEST_F(NvmeStackTest, ADriveBehindAUsbNvmeBridgeAnswersGeometryAndDescriptorButNoNvmeQuery) {
    auto bridge = std::make_shared<sim::UsbNvmeBridge>(sim::NvmeBridgeFamily::Realtek, drive_);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", bridge);
    EXPECT_EQ(bridge->Address()->port, 2) << "behind the USB controller";
    const Answer descriptor = Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, Bytes(12), 4096);
    ASSERT_TRUE(descriptor.ok);
    EXPECT_EQ(Le32(descriptor.out, 28), 7u);  // BusTypeUsb
    EXPECT_EQ(TextAt(descriptor.out, 12), "Samsung");
    EXPECT_TRUE(Send(L"\\\\.\\PhysicalDrive2", kGetDriveGeometry, {}, 24).ok);
    Bytes protocolQuery(4144);
    protocolQuery[0] = 49;
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, protocolQuery, 4144).error, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kSmartReceive, Bytes(33), 528).error, ERROR_INVALID_FUNCTION);
}

sim::DataFileRead NvmeFiles(std::string_view name, std::size_t limit) {
    const sim::NvmeDrive::Data data = SamsungData();
    std::vector<std::uint8_t> bytes;
    if (name == "controller.bin") bytes.assign(data.controller.begin(), data.controller.end());
    if (name == "namespace1.bin") bytes.assign(data.namespaces[0].begin(), data.namespaces[0].end());
    if (name == "health.bin") bytes.assign(data.healthLog.begin(), data.healthLog.end());
    if (name == "short.bin") bytes.assign(4095, 0);
    if (bytes.empty()) return {{}, "is missing"};
    bytes.resize(std::min(bytes.size(), limit + 1));
    return {bytes, {}};
}

TEST(NvmeMachineFile, DescribesNvmeDrivesOnTheirControllers) {
    sim::Machine machine;
    const auto result = sim::LoadMachineJson(machine, R"({"controllers": [
        {"kind": "scsi", "name": "Standard NVM Express Controller", "deviceId": "PCI\\VEN_144D&DEV_A808\\4&1",
         "disks": [{"below": {"kind": "nvme", "controller": "controller.bin", "namespaces": ["namespace1.bin"],
                              "healthLog": "health.bin", "protocolQuery": false}}]},
        {"kind": "usb", "name": "USB xHCI Compliant Host Controller", "deviceId": "PCI\\VEN_8086&DEV_A12F\\3&2",
         "disks": [{"below": {"kind": "nvme-bridge", "family": "jmicron", "controller": "controller.bin"}}]}]})",
                                             NvmeFiles);
    ASSERT_TRUE(result.ok) << result.error;
    const auto disks = machine.storage().Disks();
    ASSERT_EQ(disks.size(), 2u);
    ASSERT_NE(disks[0].disk->LowerLayer()->Nvme(), nullptr);
    EXPECT_EQ(disks[0].disk->LowerLayer()->Nvme()->OwnData().healthLog[0], 0x33);
    EXPECT_EQ(disks[0].disk->Media().SectorCount(), 976773168u);
    EXPECT_EQ(disks[1].disk->Identity().bus, sim::StorageBus::Usb);
    EXPECT_EQ(disks[1].disk->Media().SectorCount(), 2048u) << "no namespace: a small disk";

    const std::pair<const char*, const char*> wrong[] = {
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y",
             "disks": [{"below": {"kind": "nvme", "controller": "controller.bin"}}]}]})", "SCSI controller"},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
             "disks": [{"below": {"kind": "nvme", "controller": "short.bin"}}]}]})", "not 4096 bytes long"},
        {R"({"controllers": [{"kind": "usb", "name": "x", "deviceId": "y",
             "disks": [{"below": {"kind": "nvme-bridge", "family": "intel", "controller": "controller.bin"}}]}]})",
         "\"intel\""},
    };
    for (const auto& [json, problem] : wrong) {
        sim::Machine other;
        const auto refused = sim::LoadMachineJson(other, json, NvmeFiles);
        EXPECT_FALSE(refused.ok) << json;
        EXPECT_NE(refused.error.find(problem), std::string::npos) << refused.error;
    }
}

}  // namespace
