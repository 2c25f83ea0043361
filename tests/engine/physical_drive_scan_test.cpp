// The stretch of discovery that needs no WMI, on simulated machines: the scan of physical drives
// 0 to 55 called on its own (what it passes over, what it asks a drive, what it gives the
// records), the scan of the SCSI ports that only the extended search runs, and the removable
// drive letters that a removable target lets count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/discovery/physical_drive_scan.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "platform/volume.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/machine.h"

#include "discovery_machine.h"

namespace {

using namespace discovery_test;
using oculon::ATA_SMART_INFO;

const std::string kSamsung = "SAMSUNG_HD501LJ--CR100-12";
const std::string kWdc = "WDC_WD5000AAKS--00TMA0-12.01C01";
const std::string kIntel = "INTEL_SSDSA2CW120G3--4PC10302";
const std::string kSeagate = "ST9160821AS--3.CLH";

std::vector<int> DriveNumbers(const oculon::CAtaSmart& smart) {
    std::vector<int> numbers;
    for (const ATA_SMART_INFO& record : smart.vars) numbers.push_back(record.PhysicalDriveId);
    return numbers;
}

class PhysicalDriveScanTest : public DiscoveryTest {
protected:
    bool Opened(const std::wstring& path) {
        const auto opens = machine().trace().Calls("CreateFile");
        return std::any_of(opens.begin(), opens.end(), [&](const sim::TraceEntry& open) { return open.target == path; });
    }
    std::vector<platform::DWORD> RequestsTo(const std::wstring& path) {
        std::vector<platform::DWORD> codes;
        for (const sim::TraceEntry& entry : machine().trace().Calls("DeviceIoControl")) {
            if (entry.target == path) codes.push_back(entry.code);
        }
        return codes;
    }
    // A drive at a target of SCSI port `port`, whose miniport driver answers for it; on the port
    // only, with no physical drive that stands for it.
    void AddScsiPortDrive(std::uint8_t port, std::uint8_t target, const sim::AtaDrive::Blocks& blocks) {
        sim::StorageTopology& storage = machine().storage();
        const auto controller = storage.AddController(
            {sim::ControllerKind::Scsi, L"RAID Controller", L"PCI\\VEN_1000&DEV_0079\\4&" + std::to_wstring(port)}, port);
        storage.Port(controller)->SetPersonality(std::make_shared<sim::ScsiDiskMiniport>());
        storage.Port(controller)->Attach(
            {port, 0, target, 0}, std::make_shared<sim::AtaPhysicalDrive>(std::make_shared<sim::AtaDrive>(blocks)));
    }
};

// The numbers a WMI step already delivered and the black-listed ones are not even opened; the
// scan stops at 55; what it finds is a drive known by its number alone.
TEST_F(PhysicalDriveScanTest, EachNumberUpTo55ThatNoRecordHoldsAndNoListNames) {
    AddAtaDrive(0, kSamsung);
    AddAtaDrive(1, kWdc);
    AddAtaDrive(2, kIntel);
    AddAtaDrive(55, kSeagate);
    AddAtaDrive(56, kWdc);
    ATA_SMART_INFO delivered;
    delivered.PhysicalDriveId = 0;
    smart().vars.push_back(delivered);
    smart().BlackPhysicalDrives = {1};

    oculon::ScanPhysicalDrives(smart());
    ASSERT_EQ(DriveNumbers(smart()), (std::vector<int>{0, 2, 55}));
    EXPECT_FALSE(Opened(L"\\\\.\\PhysicalDrive0"));
    EXPECT_FALSE(Opened(L"\\\\.\\PhysicalDrive1"));
    EXPECT_FALSE(Opened(L"\\\\.\\PhysicalDrive56"));
    const ATA_SMART_INFO& found = smart().vars[1];
    EXPECT_EQ(std::make_tuple(found.ScsiPort, found.ScsiTargetId, found.ScsiBus), std::make_tuple(-1, -1, -1));
    EXPECT_EQ(found.SiliconImageType, 0);
    EXPECT_EQ(found.PnpDeviceId, L"");
    EXPECT_EQ(found.CommandType, oculon::CMD_TYPE_PHYSICAL_DRIVE);
    EXPECT_EQ(machine().trace().Count("ReadFile"), 0u) << "a drive that answers at once is not woken";
    // Before its probe: the geometry, and the standard device-property query twice, each into
    // a buffer of 4096 bytes.
    const auto requests = machine().trace().Calls("DeviceIoControl");
    std::vector<std::tuple<platform::DWORD, std::vector<std::uint8_t>, platform::DWORD>> asked;
    for (const sim::TraceEntry& request : requests) {
        if (request.target == L"\\\\.\\PhysicalDrive2" && asked.size() < 3) {
            asked.emplace_back(request.code, request.input, request.outSize);
        }
    }
    const std::vector<std::uint8_t> kStandardDeviceQuery(12, 0);
    EXPECT_EQ(asked, (std::vector<std::tuple<platform::DWORD, std::vector<std::uint8_t>, platform::DWORD>>{
                         {platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, {}, 24},
                         {platform::IOCTL_STORAGE_QUERY_PROPERTY, kStandardDeviceQuery, 4096},
                         {platform::IOCTL_STORAGE_QUERY_PROPERTY, kStandardDeviceQuery, 4096}}));
    EXPECT_EQ(Log().back(), L"OK:GetDiskInfo - PhysicalDrive");
    EXPECT_EQ(machine().handles().OpenCount(), 0u);
}

// The drives WMI delivered and those found by number after them stand in the order of their
// numbers.
TEST_F(PhysicalDriveScanTest, DiscoverySortsTheRecordsByDriveNumberWhoeverFoundThem) {
    AddAtaDrive(0, kSamsung);
    AddAtaDrive(1, kWdc);
    AddAtaDrive(2, kIntel);
    machine().wmi().Remove(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE1");
    Discover();
    EXPECT_EQ(DriveNumbers(smart()), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(smart().vars.size(), 3u);
    EXPECT_TRUE(smart().vars[1].WmiModel.empty()) << "found by number";
    EXPECT_FALSE(smart().vars[2].WmiModel.empty());
}

// A disk whose geometry comes back one field short.
class ShortGeometryDisk : public sim::Device {
public:
    explicit ShortGeometryDisk(std::shared_ptr<sim::Device> disk) : disk_(std::move(disk)) {}

    sim::IoResult Control(platform::DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        sim::IoResult result = disk_->Control(code, in, out);
        if (code == platform::IOCTL_DISK_GET_DRIVE_GEOMETRY && result.ok) result.bytes = 20;
        return result;
    }

private:
    std::shared_ptr<sim::Device> disk_;
};

// A drive passed over is asked nothing after the request that passes it over, and its handle
// is closed.
TEST_F(PhysicalDriveScanTest, ADrivePassedOverIsAskedNoFurther) {
    using platform::IOCTL_DISK_GET_DRIVE_GEOMETRY;
    using platform::IOCTL_STORAGE_QUERY_PROPERTY;
    const std::wstring kDrive = L"\\\\.\\PhysicalDrive0";
    struct Case {
        const char* name;
        const char* product;
        const char* revision;
        int samsungCheck;
        bool shortGeometry;
        bool descriptorFails;
        std::vector<platform::DWORD> requestsBeforeProbe;  // empty: probed
    };
    const std::vector<platform::DWORD> kGeometryOnly = {IOCTL_DISK_GET_DRIVE_GEOMETRY};
    const std::vector<platform::DWORD> kDescriptor = {IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_STORAGE_QUERY_PROPERTY};
    const Case cases[] = {
        {"a short geometry answer", "ST3500418AS", "CC38", 0, true, false, kGeometryOnly},
        {"no descriptor", "ST3500418AS", "CC38", 0, false, true, kDescriptor},
        {"a tiered disk named inside its product text", "AMD FuzeDrive Volume", "1.0", 0, false, false, kDescriptor},
        {"a tiered disk named inside its product text, the other maker", "AMD StoreMI Volume", "1.0", 0, false, false,
         kDescriptor},
        {"a Samsung HD155UI of old firmware, checked", "SAMSUNG HD155UI", "1AQ10001", 1, false, false, kDescriptor},
        {"a Samsung HD204UI of old firmware, checked", "SAMSUNG HD204UI", "1AQ10001", 1, false, false, kDescriptor},
        {"a Samsung HD204UI of mended firmware, checked", "SAMSUNG HD204UI", "1AQ10003", 1, false, false, {}},
        {"a Samsung HD204UI of old firmware, unchecked", "SAMSUNG HD204UI", "1AQ10001", 0, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const auto disk = AddAtaDrive(0, kSamsung);
        disk->SetIdentity({.product = c.product, .revision = c.revision, .bus = sim::StorageBus::Sata});
        if (c.shortGeometry) machine().AddDevice(kDrive, std::make_shared<ShortGeometryDisk>(disk));
        if (c.descriptorFails) {
            machine().faults().Inject({.call = "DeviceIoControl", .target = kDrive, .code = IOCTL_STORAGE_QUERY_PROPERTY});
        }
        smart().FlagSamsungFirmwareCheck = c.samsungCheck;
        oculon::ScanPhysicalDrives(smart());
        EXPECT_EQ(smart().vars.size(), c.requestsBeforeProbe.empty() ? 1u : 0u);
        if (!c.requestsBeforeProbe.empty()) {
            EXPECT_EQ(RequestsTo(kDrive), c.requestsBeforeProbe);
        }
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

// The bus type of the second descriptor makes a drive a USB drive: its interface text says so,
// its interface type stays the one its probe gave; without that answer it is probed as an
// internal disk, which a bridge does not answer.
TEST_F(PhysicalDriveScanTest, TheSecondDescriptorMakesADriveAUsbDrive) {
    struct Case {
        const char* name;
        std::optional<sim::Fault> second;  // what happens to the second query
    };
    const sim::Fault secondQuery{.call = "DeviceIoControl",
                                 .target = L"\\\\.\\PhysicalDrive1",
                                 .code = platform::IOCTL_STORAGE_QUERY_PROPERTY,
                                 .skip = 1};
    sim::Fault cutShort = secondQuery;
    cutShort.replyBytes = 28;  // the bus type stands at bytes 28 to 31
    const Case cases[] = {
        {"the second descriptor answers", std::nullopt},
        {"the second descriptor fails", secondQuery},
        {"the second descriptor ends before its bus type", cutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        sim::StorageTopology& storage = machine().storage();
        const auto usb = storage.AddController({sim::ControllerKind::Usb, L"USB xHCI Compliant Host Controller",
                                                L"PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0"});
        storage.AddDisk(std::make_shared<sim::UsbAtaBridge>(
                            sim::BridgeFamily::Sat, std::make_shared<sim::AtaDrive>(ata_transport_test::RealDriveBlocks(kWdc))),
                        usb, {.usb = sim::UsbDeviceInfo{.vendorId = 0x152D, .productId = 0x0578}}, 1);
        if (c.second) machine().faults().Inject(*c.second);
        oculon::ScanPhysicalDrives(smart());
        if (c.second) {
            EXPECT_TRUE(smart().vars.empty());
            continue;
        }
        ASSERT_EQ(smart().vars.size(), 1u);
        EXPECT_EQ(smart().vars[0].Interface, L"USB (Serial ATA)");
        EXPECT_EQ(smart().vars[0].InterfaceType, oculon::INTERFACE_TYPE_SATA);
        EXPECT_EQ(smart().vars[0].CommandType, oculon::CMD_TYPE_SAT);
    }
}

// The identify texts with the two bytes of each word exchanged, as some drivers give them.
sim::AtaDrive::Blocks Swapped(sim::AtaDrive::Blocks blocks) {
    for (const auto& [first, words] : {std::pair{10, 10}, std::pair{23, 4}, std::pair{27, 20}}) {
        for (int word = first; word < first + words; ++word) {
            std::swap(blocks.identify[2 * word], blocks.identify[2 * word + 1]);
        }
    }
    return blocks;
}

// The scan of the extended search: ports 0 to 15, targets 0 to 7 of each, port by port; its
// records come after those there are, known by port and target alone, with their texts turned
// the right way round.
TEST_F(PhysicalDriveScanTest, TheScsiPortScanAsksEveryTargetOfPorts0To15) {
    AddScsiPortDrive(15, 7, ata_transport_test::RealDriveBlocks(kSamsung));
    AddScsiPortDrive(1, 0, Swapped(ata_transport_test::RealDriveBlocks(kWdc)));
    AddScsiPortDrive(0, 5, ata_transport_test::RealDriveBlocks(kIntel));
    AddScsiPortDrive(2, 8, ata_transport_test::RealDriveBlocks(kSeagate));
    AddScsiPortDrive(16, 0, ata_transport_test::RealDriveBlocks(kSeagate));
    ATA_SMART_INFO earlier;
    earlier.PhysicalDriveId = 4;
    smart().vars.push_back(earlier);

    oculon::ScanScsiPorts(smart());
    using Place = std::tuple<int, int, int, int>;  // drive number, port, target, bus
    std::vector<Place> found;
    for (const ATA_SMART_INFO& r : smart().vars) found.emplace_back(r.PhysicalDriveId, r.ScsiPort, r.ScsiTargetId, r.ScsiBus);
    EXPECT_EQ(found, (std::vector<Place>{{4, 0, 0, 0}, {-1, 0, 5, -1}, {-1, 1, 0, -1}, {-1, 15, 7, -1}}));
    ASSERT_EQ(smart().vars.size(), 4u);
    EXPECT_EQ(smart().vars[2].Model, L"WDC WD5000AAKS-00TMA0");
    EXPECT_EQ(smart().vars[2].ModelSerial, L"WDC WD5000AAKS-00TMA0" + smart().vars[2].SerialNumber);
    for (std::size_t i = 1; i < smart().vars.size(); ++i) {
        EXPECT_EQ(smart().vars[i].CommandType, oculon::CMD_TYPE_SCSI_MINIPORT) << i;
        EXPECT_EQ(smart().vars[i].PnpDeviceId, L"") << i;
    }
    const std::vector<std::wstring> log = Log();
    EXPECT_EQ(log.back(), L"OK:GetDiskInfo - Scsi");
    EXPECT_EQ(std::count(log.begin(), log.end(), L"Reverse"), 0) << "the check writes no lines here";
    EXPECT_EQ(machine().handles().OpenCount(), 0u);
}

// Init clears the extended search before it starts, so a drive that only the port scan would
// find is not found, and no port is asked for it.
TEST_F(PhysicalDriveScanTest, DiscoveryNeverRunsTheScsiPortScan) {
    AddScsiPortDrive(2, 0, ata_transport_test::RealDriveBlocks(kSamsung));
    smart().FlagExtendedSearch = 1;
    Discover();
    EXPECT_EQ(smart().FlagExtendedSearch, 0);
    EXPECT_TRUE(smart().vars.empty());
    EXPECT_FALSE(Opened(L"\\\\.\\Scsi2:"));
    const std::vector<std::wstring> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), L"OK:GetDiskInfo - Scsi"), 0);
}

// A removable target lets the removable letters from C on count; A and B, the floppy letters,
// never.
TEST_F(PhysicalDriveScanTest, RemovableLettersAAndBNeverCountForARemovableTarget) {
    sim::StorageTopology& storage = machine().storage();
    const auto usb = storage.AddController({sim::ControllerKind::Usb, L"USB xHCI Compliant Host Controller",
                                            L"PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0"});
    storage.AddDisk(std::make_shared<sim::UsbAtaBridge>(
                        sim::BridgeFamily::Sat, std::make_shared<sim::AtaDrive>(ata_transport_test::RealDriveBlocks(kWdc))),
                    usb, {.usb = sim::UsbDeviceInfo{.vendorId = 0x0781, .productId = 0x5580}}, 1);
    constexpr std::uint64_t kMb = 1 << 20;
    for (const wchar_t letter : {L'A', L'B', L'G'}) {
        storage.AddVolume(letter, {{1, (letter - L'A' + 1) * kMb, kMb}}, platform::DRIVE_REMOVABLE);
    }
    storage.AddVolume(L'F', {{1, 100 * kMb, kMb}}, platform::DRIVE_FIXED);
    // A flash drive fast enough to watch: its name makes it a target, and a removable one.
    for (const auto& [property, value] : {std::pair{L"Model", L"SanDisk Extreme USB Device"},
                                          std::pair{L"MediaType", L"Removable Media"}}) {
        machine().wmi().Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE1", property,
                                 platform::WmiValue::Text(value));
    }
    Discover();
    ASSERT_EQ(smart().vars.size(), 1u);
    EXPECT_EQ(smart().vars[0].DriveMap, L"F: G:");
    EXPECT_EQ(smart().vars[0].DriveLetterMap, (1 << 5) | (1 << 6));
    // Each volume taken is opened for reading and writing, shared both ways, and asked for as
    // many extents as 104 bytes hold.
    std::vector<std::wstring> volumes;
    for (const sim::TraceEntry& open : machine().trace().Calls("CreateFile")) {
        if (open.target.size() != 6 || !open.target.starts_with(L"\\\\.\\")) continue;
        volumes.push_back(open.target);
        EXPECT_EQ(open.access, platform::GENERIC_READ | platform::GENERIC_WRITE);
        EXPECT_EQ(open.shareMode, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
        EXPECT_EQ(open.disposition, platform::OPEN_EXISTING);
        EXPECT_EQ(open.flags, platform::FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(volumes, (std::vector<std::wstring>{L"\\\\.\\F:", L"\\\\.\\G:"}));
    for (const wchar_t* volume : {L"\\\\.\\F:", L"\\\\.\\G:"}) {
        const auto requests = machine().trace().Calls("DeviceIoControl");
        const auto extents = std::find_if(requests.begin(), requests.end(),
                                          [&](const sim::TraceEntry& request) { return request.target == volume; });
        ASSERT_NE(extents, requests.end());
        EXPECT_EQ(extents->outSize, 104u);
        EXPECT_EQ(extents->inSize, 0u);
    }
}

}  // namespace
