// NVMe drives in the storage stack: behind the NVMe driver and behind a USB-NVMe bridge, their
// descriptors, geometry, addresses and WMI objects; and in machine files.
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "platform/setup_api.h"
#include "sim/devices/nvme_miniports.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/usb_nvme_bridge.h"
#include "sim/machine_file.h"
#include "stack_fixture.h"

namespace {

using namespace stack_test;
using namespace platform;

// Builds an identify block with space-padded serial, model and firmware fields, and one namespace
// of 976773168 blocks of 512 bytes. Each test places that drive in the machine's storage stack in
// a different way: behind the NVMe driver front end, behind a USB bridge, or behind a vendor
// miniport on a port. It then checks the descriptors, geometry, addresses, WMI objects and PnP
// controller nodes that result. NvmeFiles serves the blocks by file name to LoadMachineJson, so
// machine files can describe the same drives.
sim::NvmeDrive::Data SamsungData() {
    sim::NvmeDrive::Data data;
    const auto put = [&](std::size_t at, const char* text, std::size_t width) {
        // The whole field is filled with spaces first and the text copied without its NUL, so
        // shorter text leaves trailing spaces.
        std::memset(data.controller.data() + at, ' ', width);
        std::memcpy(data.controller.data() + at, text, std::strlen(text));
    };
    put(4, "S4EWNX0N123456", 20);
    put(24, "Samsung SSD 970 EVO Plus 500GB", 40);
    put(64, "2B2QEXM7", 8);
    sim::NvmeIdentifyBlock space{};
    const std::uint64_t blocks = 976773168;
    // The namespace size is stored little-endian in bytes 0 to 7.
    for (int i = 0; i < 8; ++i) space[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(blocks >> (8 * i));
    space[130] = 9;  // 512-byte blocks
    data.namespaces.push_back(space);
    data.healthLog.fill(0x33);
    return data;
}

class NvmeStackTest : public StackTest {
protected:
    // Each test gets a fresh drive built from SamsungData.
    std::shared_ptr<sim::NvmeDrive> drive_ = std::make_shared<sim::NvmeDrive>(SamsungData());
};

TEST_F(NvmeStackTest, AnNvmeDriveOfTheNvmeDriverIsAPhysicalDriveOnTheNvmeBus) {
    // NvmeMedia sizes the media from the namespace, 976773168 sectors.
    auto nvme = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", nvme);
    EXPECT_EQ(nvme->Media().SectorCount(), 976773168u);

    const Answer descriptor = Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, Bytes(12), 4096);
    ASSERT_TRUE(descriptor.ok) << descriptor.error;
    EXPECT_EQ(Le32(descriptor.out, 28), 17u);  // BusTypeNvme
    // The vendor reads "NVMe" and the product field holds only the start of the model.
    EXPECT_EQ(TextAt(descriptor.out, 12), "NVMe");
    EXPECT_EQ(TextAt(descriptor.out, 16), "Samsung SSD 970");
    EXPECT_EQ(TextAt(descriptor.out, 20), "2B2QEXM7");
    EXPECT_EQ(TextAt(descriptor.out, 24), "S4EWNX0N123456");
    const Answer geometry = Send(L"\\\\.\\PhysicalDrive2", kGetDriveGeometry, {}, 24);
    ASSERT_TRUE(geometry.ok);
    // Cylinders are sectors divided by 255 × 63 = 16065: 976773168 / 16065 = 60801, with the
    // remainder dropped.
    EXPECT_EQ(Le32(geometry.out, 0), 976773168u / (255 * 63));
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kAtaPassThrough, Bytes(556), 556).error, ERROR_INVALID_FUNCTION);

    // On the standard NVM Express controller, as the system shows it.
    const sim::WmiContents contents = machine_.wmi().Contents();
    const sim::WmiObjectData* disk = nullptr;
    for (const auto& object : contents.objects) {
        if (object.className == L"Win32_DiskDrive" && object.Find(L"Index")->integer == 2) disk = &object;
    }
    ASSERT_NE(disk, nullptr);
    // The WMI model joins vendor and product.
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
    // Port 5, path 1, target 0. The machine creates the Scsi5: port for it and puts the drive at
    // path 1, target 0.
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
    // A device added later under the port's name replaces the created port.
    machine_.AddDevice(L"\\\\.\\Scsi5:", miniport);
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\Scsi5:"), miniport);

    auto silent = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
    // nullopt makes the drive answer no address at all.
    silent->SetScsiAddress(std::nullopt);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive3", silent);
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive3", kGetScsiAddress, {}, 8).error, ERROR_INVALID_FUNCTION);
}

TEST_F(NvmeStackTest, ADriveBehindAUsbNvmeBridgeAnswersGeometryAndDescriptorButNoNvmeQuery) {
    auto bridge = std::make_shared<sim::UsbNvmeBridge>(sim::NvmeBridgeFamily::Realtek, drive_);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", bridge);
    // The fixture's USB controller is on port 2.
    EXPECT_EQ(bridge->Address()->port, 2) << "behind the USB controller";
    const Answer descriptor = Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, Bytes(12), 4096);
    ASSERT_TRUE(descriptor.ok);
    EXPECT_EQ(Le32(descriptor.out, 28), 7u);  // BusTypeUsb
    EXPECT_EQ(TextAt(descriptor.out, 12), "Samsung");
    EXPECT_TRUE(Send(L"\\\\.\\PhysicalDrive2", kGetDriveGeometry, {}, 24).ok);
    // Property 49, the protocol query, is refused behind the bridge.
    Bytes protocolQuery(4144);
    protocolQuery[0] = 49;
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kQueryProperty, protocolQuery, 4144).error, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Send(L"\\\\.\\PhysicalDrive2", kSmartReceive, Bytes(33), 528).error, ERROR_INVALID_FUNCTION);
}

// The Intel NVMe miniport request for Identify Controller, written out here.
Bytes IntelIdentify() {
    // The same layout as IntelMiniport in the device tests. The header length is 4248 − 28 = 4220,
    // and cdw10 1 at 92 asks for the controller block.
    Bytes in(4248);
    in[0] = 28;
    std::memcpy(in.data() + 4, "NvmeMini", 8);
    const std::pair<std::size_t, std::uint32_t> fields[] = {{16, 0xE0002000}, {24, 4220}, {92, 1}, {132, 2},
                                                            {140, 4096},      {148, 4248}};
    for (const auto& [at, value] : fields) {
        for (int i = 0; i < 4; ++i) in[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    in[52] = 0x06;
    return in;
}

// The Intel RST request for Identify Controller of the drive at `path`.
Bytes RstIdentify(std::uint8_t path) {
    // The header length is 4260 − 28 = 4232, with version 1 at 28, the path at 29 and cdw10 1 at
    // 72.
    Bytes in(4260);
    in[0] = 28;
    std::memcpy(in.data() + 4, "IntelNvm", 8);
    const std::pair<std::size_t, std::uint32_t> fields[] = {{16, 0xF0002808}, {24, 4232}, {72, 1}, {116, 164}, {120, 4096}};
    for (const auto& [at, value] : fields) {
        for (int i = 0; i < 4; ++i) in[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    in[28] = 1;
    in[29] = path;
    in[32] = 0x06;
    return in;
}

TEST_F(NvmeStackTest, ADriveBehindAVendorNvmeDriverIsADriveOfThatController) {
    struct Case {
        const char* what;
        std::shared_ptr<sim::PortPersonality> miniport;
        std::uint8_t path;
        Bytes identify;
        // 152 for the first miniport and 164 for the second, matching their data offsets.
        std::size_t data;  // where the identify data lies in the answer
    };
    const Case cases[] = {
        {"the Intel NVMe miniport", std::make_shared<sim::IntelNvmeMiniport>(), 0, IntelIdentify(), 152},
        {"Intel RST", std::make_shared<sim::IntelRstMiniport>(), 2, RstIdentify(2), 164},
    };
    for (const Case& c : cases) {
        // Each case gets its own machine, made active so that device paths resolve against it.
        sim::Machine machine;
        const sim::ScopedActiveMachine active(machine);
        const std::wstring controllerId = L"PCI\\VEN_8086&DEV_F1A8&SUBSYS_390A8086&REV_03\\4&1C3D5E7F&0&00E8";
        // The port number 4 is what makes the \\.\Scsi4: path work below.
        const auto controller =
            machine.storage().AddController({sim::ControllerKind::Scsi, L"Intel(R) NVMe Controller", controllerId}, 4);
        machine.storage().Port(controller)->SetPersonality(c.miniport);
        auto nvme = std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_));
        nvme->SetProtocolQuerySupported(false);
        // Added as disk 1 at the case's path, so it opens as PhysicalDrive1.
        machine.storage().AddDisk(nvme, controller, {.path = c.path}, 1);

        const Answer address = Send(L"\\\\.\\PhysicalDrive1", kGetScsiAddress, {}, 8);
        ASSERT_TRUE(address.ok) << c.what;
        EXPECT_EQ(address.out, (Bytes{8, 0, 0, 0, 4, c.path, 0, 0})) << c.what;
        const Answer identify = Send(L"\\\\.\\Scsi4:", kScsiMiniport, c.identify, c.identify.size());
        ASSERT_TRUE(identify.ok) << c.what << ": " << identify.error;
        EXPECT_TRUE(std::equal(drive_->OwnData().controller.begin(), drive_->OwnData().controller.end(),
                               identify.out.begin() + static_cast<std::ptrdiff_t>(c.data)))
            << c.what;

        // WMI shows the drive under that controller.
        const sim::WmiContents contents = machine.wmi().Contents();
        std::wstring pnpId;
        for (const auto& object : contents.objects) {
            // This machine has only one disk drive, so the last match is that drive.
            if (object.className == L"Win32_DiskDrive") pnpId = object.Find(L"PNPDeviceID")->text;
        }
        const bool underController = std::ranges::any_of(contents.associations, [&](const sim::WmiAssociationData& a) {
            return a.assocClass == L"Win32_SCSIControllerDevice" && a.antecedentKey == controllerId && a.dependentKey == pnpId;
        });
        EXPECT_TRUE(underController) << c.what;
    }
}

TEST_F(NvmeStackTest, ControllersArePnpDevicesOfTheirSetupClassWithTheirPcieLink) {
    const std::wstring nvmeId = L"PCI\\VEN_144D&DEV_A80A&SUBSYS_A801144D&REV_00\\4&2B8A5E1C&0&00E9";
    const auto nvme = machine_.storage().AddController(
        {.kind = sim::ControllerKind::Scsi, .name = L"Standard NVM Express Controller", .deviceId = nvmeId,
         .pcieLink = {.maxSpeed = 4, .maxWidth = 4, .currentSpeed = 3, .currentWidth = 4}});
    machine_.storage().AddDisk(std::make_shared<sim::NvmePhysicalDrive>(drive_, sim::NvmeMedia(*drive_)), nvme);
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(L"ROOT\\SCSIADAPTER\\0000"));

    // The SATA and USB controllers of the fixture are of other classes.
    const auto adapters = machine_.pnpDevices().OfClass(platform::GUID_DEVCLASS_SCSIADAPTER, true);
    ASSERT_EQ(adapters.size(), 2u);
    // The controller derived from storage comes before the device the test added.
    EXPECT_EQ(adapters[0].second.instanceId, nvmeId);
    EXPECT_EQ(adapters[1].second.instanceId, L"ROOT\\SCSIADAPTER\\0000") << "a test's own device after the derived";
    const std::pair<platform::DEVPROPKEY, std::uint8_t> link[] = {
        {platform::DEVPKEY_PciDevice_MaxLinkSpeed, 4},
        {platform::DEVPKEY_PciDevice_MaxLinkWidth, 4},
        {platform::DEVPKEY_PciDevice_CurrentLinkSpeed, 3},
        {platform::DEVPKEY_PciDevice_CurrentLinkWidth, 4},
    };
    for (const auto& [key, value] : link) {
        const sim::DeviceProperty* property = adapters[0].second.Find(key);
        ASSERT_NE(property, nullptr) << key.pid;
        EXPECT_EQ(property->type, platform::DEVPROP_TYPE_UINT32);
        // Each link value is a 32-bit little-endian integer.
        EXPECT_EQ(property->value, (Bytes{value, 0, 0, 0})) << key.pid;
    }
    EXPECT_TRUE(adapters[1].second.properties.empty());
    EXPECT_EQ(machine_.pnpDevices().OfClass(platform::GUID_DEVCLASS_SCSIADAPTER, false).size(), 2u);

    // The device nodes stay as controllers are added.
    wchar_t id[platform::MAX_DEVICE_ID_LEN] = {};
    machine_.storage().AddController({sim::ControllerKind::Scsi, L"LSI Adapter", L"PCI\\VEN_1000\\1"});
    // Device node handles taken before the new controller was added still give the same IDs.
    ASSERT_EQ(platform::CM_Get_Device_IDW(adapters[0].first, id, platform::MAX_DEVICE_ID_LEN, 0), platform::CR_SUCCESS);
    EXPECT_EQ(std::wstring(id), nvmeId);
    ASSERT_EQ(platform::CM_Get_Device_IDW(adapters[1].first, id, platform::MAX_DEVICE_ID_LEN, 0), platform::CR_SUCCESS);
    EXPECT_EQ(std::wstring(id), L"ROOT\\SCSIADAPTER\\0000");
    EXPECT_EQ(machine_.pnpDevices().OfClass(platform::GUID_DEVCLASS_SCSIADAPTER, true).size(), 3u);
}

// Serves file contents by name for the loader. An unknown name gives the "is missing" error, and
// short.bin is one byte short of 4096.
sim::DataFileRead NvmeFiles(std::string_view name, std::size_t limit) {
    const sim::NvmeDrive::Data data = SamsungData();
    std::vector<std::uint8_t> bytes;
    if (name == "controller.bin") bytes.assign(data.controller.begin(), data.controller.end());
    if (name == "namespace1.bin") bytes.assign(data.namespaces[0].begin(), data.namespaces[0].end());
    if (name == "health.bin") bytes.assign(data.healthLog.begin(), data.healthLog.end());
    if (name == "short.bin") bytes.assign(4095, 0);
    if (bytes.empty()) return {{}, "is missing"};
    // At most limit + 1 bytes come back, so a file over the limit shows as longer than the limit
    // without being copied whole.
    bytes.resize(std::min(bytes.size(), limit + 1));
    return {bytes, {}};
}

TEST(NvmeMachineFile, DescribesNvmeDrivesOnTheirControllers) {
    sim::Machine machine;
    const auto result = sim::LoadMachineJson(machine, R"({"controllers": [
        {"kind": "scsi", "name": "Standard NVM Express Controller", "deviceId": "PCI\\VEN_144D&DEV_A808\\4&1",
         "pcieLink": {"maxSpeed": 4, "maxWidth": 4, "currentSpeed": 3, "currentWidth": 4},
         "disks": [{"below": {"kind": "nvme", "controller": "controller.bin", "namespaces": ["namespace1.bin"],
                              "healthLog": "health.bin", "protocolQuery": false}}]},
        {"kind": "usb", "name": "USB xHCI Compliant Host Controller", "deviceId": "PCI\\VEN_8086&DEV_A12F\\3&2",
         "disks": [{"below": {"kind": "nvme-bridge", "family": "jmicron", "controller": "controller.bin", "healthLog": "health.bin"}}]},
        {"kind": "scsi", "name": "Intel(R) NVMe Controller", "deviceId": "PCI\\VEN_8086&DEV_F1A8\\4&3",
         "port": 5, "miniport": {"kind": "intel-nvme"}, "pcieLink": {"currentSpeed": 3},
         "disks": [{"drive": 3, "below": {"kind": "nvme", "controller": "controller.bin", "healthLog": "health.bin", "protocolQuery": false}}]},
        {"kind": "scsi", "name": "Intel(R) Chipset SATA/PCIe RST Premium Controller", "deviceId": "PCI\\VEN_8086&DEV_A102\\3&4",
         "port": 6, "miniport": {"kind": "intel-rst"},
         "disks": [{"drive": 4, "path": 2, "below": {"kind": "nvme", "controller": "controller.bin", "healthLog": "health.bin"}}]}]})",
                                             NvmeFiles);
    ASSERT_TRUE(result.ok) << result.error;
    const auto disks = machine.storage().Disks();
    ASSERT_EQ(disks.size(), 4u);
    const auto controllers = machine.storage().Controllers();
    EXPECT_EQ(controllers[0].info.pcieLink.maxSpeed, 4u);
    EXPECT_EQ(controllers[0].info.pcieLink.currentWidth, 4u);
    EXPECT_EQ(controllers[2].info.pcieLink.currentSpeed, 3u);
    // Link fields left out of the file stay 0.
    EXPECT_EQ(controllers[2].info.pcieLink.maxSpeed, 0u) << "left out: not reported";
    EXPECT_NE(std::dynamic_pointer_cast<sim::IntelNvmeMiniport>(controllers[2].port->Personality()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<sim::IntelRstMiniport>(controllers[3].port->Personality()), nullptr);
    EXPECT_EQ(controllers[0].port->Personality(), nullptr) << "a plain port driver";
    // "drive" 3 on port 5 with no path gives path 0.
    EXPECT_EQ(disks[2].address, (sim::ScsiAddress{5, 0, 0, 0}));
    EXPECT_EQ(disks[3].address, (sim::ScsiAddress{6, 2, 0, 0}));
    {
        const sim::ScopedActiveMachine active(machine);
        const Answer identify = Send(L"\\\\.\\Scsi6:", kScsiMiniport, RstIdentify(2), 4260);
        ASSERT_TRUE(identify.ok) << identify.error;
        // Byte 24 of the controller block starts the model, and the answer's data begins at 164.
        EXPECT_EQ(identify.out[164 + 24], 'S') << "the model of the drive at path 2";
    }
    ASSERT_NE(disks[0].disk->LowerLayer()->Nvme(), nullptr);
    EXPECT_EQ(disks[0].disk->LowerLayer()->Nvme()->OwnData().healthLog[0], 0x33);
    EXPECT_EQ(disks[0].disk->Media().SectorCount(), 976773168u);
    EXPECT_EQ(disks[1].disk->Identity().bus, sim::StorageBus::Usb);
    // A bridge without namespaces gets a 2048-sector disk.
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
    // Each bad file is loaded into its own machine. The error must name the problem: an NVMe drive
    // on a controller that is not SCSI, a short identify file, or an unknown bridge family.
    for (const auto& [json, problem] : wrong) {
        sim::Machine other;
        const auto refused = sim::LoadMachineJson(other, json, NvmeFiles);
        EXPECT_FALSE(refused.ok) << json;
        EXPECT_NE(refused.error.find(problem), std::string::npos) << refused.error;
    }
}

}  // namespace
