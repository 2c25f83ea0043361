// The probe of one candidate drive against the simulated machine: the wake-up read, the drive
// behind each transport found on its route with the command type it answers to, the refusals,
// and every real drive of the fixtures becoming the record that AddDisk makes of it directly.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ata_transport_fixture.h"
#include "engine/transports/physical_drive_transport.h"
#include "engine/discovery/probe_routes.h"
#include "nvme_fixture.h"
#include "record_differences.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/silicon_image_miniport.h"
#include "sim/devices/storage_topology.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using ata_transport_test::AtaTransportTest;
using oculon::ATA_SMART_INFO;
using oculon::CAtaSmart;
using platform::BOOL;
using platform::BYTE;
using platform::FALSE;
using platform::TRUE;
using sim::BridgeFamily;

// kDrive, kPort and kTarget are the physical drive number, SCSI port and target id that every
// probe passes unless a case overrides them; kDrive 3 gives the path \\.\PhysicalDrive3 that
// several tests check by name.
constexpr int kDrive = 3;
constexpr int kPort = 1;
constexpr int kTarget = 5;
// Passed with each ATA probe and expected back unchanged in the record's PnpDeviceId, so its text
// only needs to be recognisable.
const std::wstring kPnpId = L"USBSTOR\\DISK&VEN_TEST&PROD_DISK\\0001";

// A sound drive of the fixtures.
sim::AtaDrive::Blocks SoundDrive() { return ata_transport_test::RealDriveBlocks("WDC_WD2500JS-75NCB3--10.02E04"); }

// Adds helpers to the ATA transport fixture for table-driven probe tests: install a drive at a
// physical-drive path, run one probe with the arguments most tests don't vary, list the paths
// opened, and clear state between cases.
class GetDiskInfoTest : public AtaTransportTest {
protected:
    // An ATA drive behind the physical-drive driver (no bridge) or a USB bridge of one family.
    std::shared_ptr<sim::AtaDrive> AddAtaDrive(std::optional<BridgeFamily> bridge,
                                              sim::AtaDrive::Blocks blocks = SoundDrive(), int number = kDrive) {
        // The drive is shared: the front device (bridge or physical-drive driver) holds it, and
        // the caller keeps it to put it to sleep or change which device answers before probing.
        auto drive = std::make_shared<sim::AtaDrive>(blocks);
        std::shared_ptr<sim::Device> front;
        if (bridge) {
            front = std::make_shared<sim::UsbAtaBridge>(*bridge, drive);
        } else {
            front = std::make_shared<sim::AtaPhysicalDrive>(drive);
        }
        // The path is built from the number, so 3 gives \\.\PhysicalDrive3 and 1 gives
        // \\.\PhysicalDrive1.
        machine_.AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number), front);
        return drive;
    }

    // The two zeros after productId fill the Silicon Image bus and type positions
    // (DrivesBehindMiniportDrivers passes real values there), and port and target are always kPort
    // and kTarget, so only the interface, enclosure ids, NVMe naming, controller flag and drive
    // number vary.
    BOOL Probe(int interfaceType, int usbVendorId = 0, int productId = 0, BOOL isNVMe = FALSE,
               BOOL hasNvidiaController = FALSE, int physicalDriveId = kDrive) {
        return Closed(smart_.GetDiskInfo(physicalDriveId, kPort, kTarget, interfaceType, usbVendorId, productId, 0, 0,
                                         hasNvidiaController, FALSE, kPnpId, isNVMe));
    }

    // Lists the target of every CreateFile in the trace, in call order and with repeats, so a test
    // can check which paths a probe tried.
    std::vector<std::wstring> Opened() {
        std::vector<std::wstring> paths;
        for (const sim::TraceEntry& open : machine_.trace().Calls("CreateFile")) paths.push_back(open.target);
        return paths;
    }

    // Clears the records, the trace and injected faults, but leaves on the machine any devices
    // that earlier cases added.
    void Reset() {
        smart_.vars.clear();
        machine_.trace().Clear();
        machine_.faults().Clear();
    }
};

// Checks every argument of the wake-up open, the one seek to offset 0 from the beginning, the
// single 512-byte read and the one close.
TEST_F(GetDiskInfoTest, WakeUpReadsTheFirstSectorThroughAReadOnlyHandle) {
    const auto drive = AddAtaDrive(std::nullopt);
    drive->SetAsleep(true);
    oculon::WakeUp(kDrive);
    EXPECT_FALSE(drive->Asleep());
    // A count of zero here, with one CloseHandle below, shows that the handle opened for the read
    // was closed again.
    EXPECT_EQ(machine_.handles().OpenCount(), 0u);

    const auto opens = machine_.trace().Calls("CreateFile");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].target, L"\\\\.\\PhysicalDrive3");
    EXPECT_EQ(opens[0].access, platform::GENERIC_READ);
    EXPECT_EQ(opens[0].shareMode, platform::FILE_SHARE_READ);
    EXPECT_EQ(opens[0].disposition, platform::OPEN_EXISTING);
    EXPECT_EQ(opens[0].flags, 0u);
    const auto seeks = machine_.trace().Calls("SetFilePointer");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].position, 0u);
    EXPECT_EQ(seeks[0].flags, platform::FILE_BEGIN);
    const auto reads = machine_.trace().Calls("ReadFile");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 512u);
    EXPECT_EQ(machine_.trace().Count("CloseHandle"), 1u);

    // The whole number names the drive; a negative one touches nothing; a drive that does not
    // open is not read.
    Reset();
    // 259 has no device: its path is opened but nothing is read; -1 opens nothing, so the list of
    // opened paths holds only 259's path.
    oculon::WakeUp(259);
    oculon::WakeUp(-1);
    EXPECT_EQ(Opened(), std::vector<std::wstring>{L"\\\\.\\PhysicalDrive259"});
    EXPECT_EQ(machine_.trace().Count("ReadFile"), 0u);
}

TEST_F(GetDiskInfoTest, InternalDrivesOverThePhysicalDrive) {
    struct Case {
        const char* name;
        std::function<void(sim::AtaDrive&)> arrange;
        BYTE target;
        const wchar_t* code;
        std::size_t wakeUpReads;
    };
    // wakeUpReads is the number of ReadFile calls: 0 when the drive answers the first attempt, 1
    // when the probe must wake it, including the case where the first device never answers.
    const Case cases[] = {
        {"answers at once", [](sim::AtaDrive&) {}, 0xA0, L"pd1", 0},
        {"answers once read", [](sim::AtaDrive& d) { d.SetAsleep(true); }, 0xA0, L"pd1", 1},
        // The record keeps the second device: its S.M.A.R.T. reads are confirmed there.
        {"answers as the second device only", [](sim::AtaDrive& d) { d.SetAnswersAt(false, true); }, 0xB0, L"pd2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Each case installs a fresh sound drive and adjusts it before the probe runs.
        c.arrange(*AddAtaDrive(std::nullopt));
        ASSERT_EQ(Probe(oculon::INTERFACE_TYPE_UNKNOWN), TRUE);
        ASSERT_EQ(smart_.vars.size(), 1u);
        const ATA_SMART_INFO& r = smart_.vars.back();
        EXPECT_EQ(r.CommandType, oculon::CMD_TYPE_PHYSICAL_DRIVE);
        EXPECT_EQ(r.Target, c.target);
        EXPECT_EQ(r.CommandTypeString, c.code);
        EXPECT_EQ(r.PhysicalDriveId, kDrive);
        EXPECT_EQ(r.ScsiPort, kPort);
        EXPECT_EQ(r.ScsiTargetId, kTarget);
        EXPECT_EQ(r.PnpDeviceId, kPnpId);
        EXPECT_EQ(r.IsSmartCorrect, 1);
        EXPECT_EQ(r.IsThresholdCorrect, 1);
        // The wake-up read is the only ReadFile of a probe, so this count shows whether the drive
        // was woken.
        EXPECT_EQ(machine_.trace().Count("ReadFile"), c.wakeUpReads);
    }

    // No drive answers: without a controller that needs it, the SCSI port is not tried.
    Reset();
    // With the drive gone, only its own path may be opened; no SCSI port path appears because
    // hasNvidiaController is FALSE.
    machine_.RemoveDevice(L"\\\\.\\PhysicalDrive3");
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_UNKNOWN), FALSE);
    for (const std::wstring& path : Opened()) EXPECT_EQ(path, L"\\\\.\\PhysicalDrive3");
    EXPECT_TRUE(smart_.vars.empty());
}

// Drives behind controllers whose drivers answer ATA requests of their own: the SCSI miniport
// for a drive known only by port and target, or whose physical drive does not answer on a
// machine with an NVIDIA controller; Silicon Image before the physical drive.
TEST_F(GetDiskInfoTest, DrivesBehindMiniportDrivers) {
    // A SCSI miniport on port 2 holding the sound drive at path 0, target kTarget, also reachable
    // as physical drive 3.
    AddScsiController(2, std::make_shared<sim::ScsiDiskMiniport>());
    AddDriveToController(std::make_shared<sim::AtaDrive>(SoundDrive()), {.path = 0, .target = kTarget}, kDrive);
    // Returns "none" when there is no record, so a failed probe shows up as a string mismatch and
    // does not read from an empty vector.
    const auto record = [&] { return smart_.vars.empty() ? std::wstring(L"none") : smart_.vars.back().CommandTypeString; };
    // The physical drive may not pass ATA requests on.
    const auto probe = [&](int physicalDriveId, int scsiPort, BOOL hasNvidia, bool physicalDriveAnswers = true) {
        Reset();
        // When physicalDriveAnswers is true the loop runs over an empty span; otherwise both ATA
        // request codes on PhysicalDrive3 fail for as long as the probe runs.
        const platform::DWORD ataRequests[] = {ata_transport_test::kAtaPassThrough, ata_transport_test::kSmartRcvDriveData};
        for (const platform::DWORD code : physicalDriveAnswers ? std::span<const platform::DWORD>() : ataRequests) {
            machine_.faults().Inject({.call = "DeviceIoControl", .target = L"\\\\.\\PhysicalDrive3", .code = code,
                                      .count = sim::Fault::kForever});
        }
        // Unlike Probe, this passes the SCSI port explicitly, so the same lambda can ask a port
        // that has a controller and one that does not.
        return Closed(smart_.GetDiskInfo(physicalDriveId, scsiPort, kTarget, oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, 0,
                                         0, hasNvidia, FALSE, kPnpId, FALSE));
    };

    // A probe that finds nothing ends the test here: the lines after it read its record.
    ASSERT_EQ(probe(-1, 2, FALSE), TRUE);
    // A candidate with no physical drive number (-1) is reached through the miniport ("sm"), and
    // the record keeps -1 as its drive id.
    EXPECT_EQ(record(), L"sm");
    EXPECT_EQ(smart_.vars.back().PhysicalDriveId, -1);
    EXPECT_EQ(smart_.vars.back().IsSmartCorrect, 1);
    // Port 3 has no controller, so the same candidate finds nothing.
    EXPECT_EQ(probe(-1, 3, FALSE), FALSE);

    // With a drive number the physical drive is tried first and answers, so the miniport is not
    // needed.
    EXPECT_EQ(probe(kDrive, 2, FALSE), TRUE);
    EXPECT_EQ(record(), L"pd1");
    EXPECT_EQ(probe(kDrive, 2, FALSE, false), FALSE);
    // Without the NVIDIA flag, a refusing physical drive ends the probe before the SCSI port is
    // opened.
    for (const std::wstring& path : Opened()) EXPECT_NE(path, L"\\\\.\\Scsi2:");
    // With the NVIDIA flag the probe falls back to the miniport, and the record keeps the physical
    // drive number 3.
    ASSERT_EQ(probe(kDrive, 2, TRUE, false), TRUE);
    EXPECT_EQ(record(), L"sm");
    EXPECT_EQ(smart_.vars.back().PhysicalDriveId, kDrive);

    // Silicon Image: the drive on port 1 of the controller, then the physical drive when the
    // controller does not answer for that port.
    AddScsiController(4, std::make_shared<sim::SiliconImageMiniport>());
    // Physical drive 2 sits at path 1 of the Silicon Image controller on port 4, and the candidate
    // passes 3112 as its Silicon Image type.
    AddDriveToController(std::make_shared<sim::AtaDrive>(SoundDrive()), {.path = 1}, 2);
    // Bus 1 matches the drive's path, giving "si"; bus 0 finds nothing on the controller and falls
    // back to the physical drive, giving "pd1".
    for (const auto& [bus, code] : {std::pair{1, L"si"}, std::pair{0, L"pd1"}}) {
        Reset();
        ASSERT_EQ(Closed(smart_.GetDiskInfo(2, 4, 0, oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, bus, 3112, FALSE, FALSE,
                                            kPnpId, FALSE)),
                  TRUE);
        EXPECT_EQ(record(), code);
        // The type is kept in the record even when the drive was reached through the physical
        // drive.
        EXPECT_EQ(smart_.vars.back().SiliconImageType, 3112);
        EXPECT_EQ(smart_.vars.back().IsSmartCorrect, 1);
        EXPECT_EQ(machine_.trace().Count("ReadFile"), 1u) << "woken before the controller is asked";
    }
}

// Three refusals after a first probe succeeds: the same drive again, the same drive as a USB
// candidate, and a new drive number when 65 records already exist.
TEST_F(GetDiskInfoTest, RefusedCandidatesTouchNoDevice) {
    AddAtaDrive(std::nullopt);
    ASSERT_EQ(Probe(oculon::INTERFACE_TYPE_UNKNOWN), TRUE);

    machine_.trace().Clear();
    // Drive 3 is already recorded, so a second probe of it is refused.
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_UNKNOWN), FALSE);
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_USB, 0x1234), FALSE);
    // Resizing keeps the drive-3 record, and the loop then moves every record, that one included,
    // to drive 40, so the refusal of drive 7 cannot come from a record of drive 3 or drive 7.
    smart_.vars.resize(65);
    for (ATA_SMART_INFO& record : smart_.vars) record.PhysicalDriveId = 40;
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, FALSE, FALSE, 7), FALSE);
    // The trace was cleared after the first probe, so an empty trace means none of the three
    // refusals touched any device.
    EXPECT_TRUE(machine_.trace().Entries().empty());
    EXPECT_EQ(smart_.vars.size(), 65u);
}

// A USB or IEEE 1394 drive behind a bridge of one family, found (or not) on the route of its
// enclosure's ids, with and without the switch of the family.
TEST_F(GetDiskInfoTest, BridgesAreFoundOnTheirEnclosuresRoutes) {
    struct Case {
        const char* name;
        int interfaceType;
        int vendor;
        int product;
        BridgeFamily family;
        // A pointer to a member of CAtaSmart, so one table column can name whichever switch a case
        // needs.
        int CAtaSmart::*flag;  // set for the case; null: the system's switches
        const wchar_t* code;   // null: not found
        // When true, only the second device answers, and the case expects Target 0xB0 and a code
        // ending in 2.
        bool secondDeviceOnly = false;
    };
    constexpr int kUsb = oculon::INTERFACE_TYPE_USB;
    const Case cases[] = {
        {"translation, any enclosure", kUsb, 0x1234, 0x0001, BridgeFamily::Sat, nullptr, L"sa1"},
        {"translation, a drive of the physical-drive scan", kUsb, 0xFFFF, 0, BridgeFamily::Sat, nullptr, L"sa1"},
        {"translation, second device", kUsb, 0x1234, 0x0001, BridgeFamily::Sat, nullptr, L"sa2", true},
        {"translation over IEEE 1394", oculon::INTERFACE_TYPE_IEEE1394, 0, 0, BridgeFamily::Sat, nullptr, L"sa1"},
        {"translation off", kUsb, 0x1234, 0x0001, BridgeFamily::Sat, &CAtaSmart::FlagUsbSat, nullptr},
        {"JMicron with its switch", kUsb, 0x152D, 0x2338, BridgeFamily::JMicron, &CAtaSmart::FlagUsbJmicron, L"jm1"},
        {"JMicron without", kUsb, 0x152D, 0x2338, BridgeFamily::JMicron, nullptr, nullptr},
        {"translation behind JMicron's id", kUsb, 0x152D, 0x0578, BridgeFamily::Sat, nullptr, L"sa2", true},
        {"IO-DATA with its switch", kUsb, 0x04BB, 0x0204, BridgeFamily::IoData, &CAtaSmart::FlagUsbIodata, L"io2",
         true},
        {"IO-DATA without", kUsb, 0x04BB, 0x0204, BridgeFamily::IoData, nullptr, nullptr},
        {"IO-DATA 0x0122, translation", kUsb, 0x04BB, 0x0122, BridgeFamily::Sat, nullptr, L"sa1"},
        {"IO-DATA 0x0122 is not an IO-DATA bridge", kUsb, 0x04BB, 0x0122, BridgeFamily::IoData,
         &CAtaSmart::FlagUsbIodata, nullptr},
        {"Sunplus with its switch", kUsb, 0x04FC, 0x0C15, BridgeFamily::Sunplus, &CAtaSmart::FlagUsbSunplus, L"sp1"},
        {"Sunplus without", kUsb, 0x04FC, 0x0C15, BridgeFamily::Sunplus, nullptr, nullptr},
        {"Cypress with its switch", kUsb, 0x04B4, 0x6830, BridgeFamily::Cypress, &CAtaSmart::FlagUsbCypress, L"cy1"},
        {"Cypress without", kUsb, 0x04B4, 0x6830, BridgeFamily::Cypress, nullptr, nullptr},
        {"Initio, translation", kUsb, 0x13FD, 0x1340, BridgeFamily::Sat, nullptr, L"sa2", true},
        {"Oxford, translation", kUsb, 0x0928, 0x0008, BridgeFamily::Sat, nullptr, L"sa1"},
        {"Logitec through the generic list", kUsb, 0x0789, 0x0100, BridgeFamily::Logitec, &CAtaSmart::FlagUsbLogitec,
         L"lo1"},
        {"Logitec 0x00D9 is never probed", kUsb, 0x0789, 0x00D9, BridgeFamily::Sat, nullptr, nullptr},
        {"0x05E3 0x0702 is never probed", kUsb, 0x05E3, 0x0702, BridgeFamily::Sat, nullptr, nullptr},
        {"D8h bridge through the generic list", oculon::INTERFACE_TYPE_IEEE1394, 0, 0, BridgeFamily::BridgePr,
         &CAtaSmart::FlagUsbBridgePr, L"pr2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // A fresh CAtaSmart per case, so one case's switches and records never reach the next.
        oculon::CAtaSmart smart;
        // FlagUsbSat is set to 0 to turn translation off; every other named switch is set to 1 to
        // turn its family on; a null flag leaves the defaults of a fresh object.
        if (c.flag != nullptr) smart.*c.flag = c.flag == &CAtaSmart::FlagUsbSat ? 0 : 1;
        const auto drive = AddAtaDrive(c.family);
        if (c.secondDeviceOnly) drive->SetAnswersAt(false, true);
        const BOOL added = Closed(smart.GetDiskInfo(kDrive, kPort, kTarget, c.interfaceType, c.vendor, c.product, 0, 0,
                                                    FALSE, FALSE, kPnpId, FALSE));
        // A null code means the probe must fail and leave no record.
        if (c.code == nullptr) {
            EXPECT_EQ(added, FALSE);
            EXPECT_TRUE(smart.vars.empty());
            continue;
        }
        ASSERT_EQ(added, TRUE);
        ASSERT_EQ(smart.vars.size(), 1u);
        EXPECT_EQ(smart.vars[0].CommandTypeString, c.code);
        // 0xA0 when the first device answers, 0xB0 when only the second does.
        EXPECT_EQ(smart.vars[0].Target, c.secondDeviceOnly ? 0xB0 : 0xA0);
        EXPECT_EQ(smart.vars[0].PnpDeviceId, kPnpId);
        EXPECT_EQ(smart.vars[0].IsSmartCorrect, 1);
    }
}

// Both enclosures are refused after the wake-up read: two probes give exactly two reads and no
// device control request.
TEST_F(GetDiskInfoTest, RefusedEnclosuresAreWokenButNeverAsked) {
    AddAtaDrive(BridgeFamily::Sat);
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_USB, 0x0789, 0x00D9), FALSE);
    EXPECT_EQ(Probe(oculon::INTERFACE_TYPE_USB, 0x05E3, 0x0702), FALSE);
    EXPECT_EQ(machine_.trace().Count("ReadFile"), 2u);
    EXPECT_EQ(machine_.trace().Count("DeviceIoControl"), 0u);
}

class GetDiskInfoNvmeTest : public nvme_test::NvmeTest {
protected:
    // Target 0x105 and the SCSI PnP id are what the NVMe records are checked against; number 2 is
    // the drive of the single-drive NVMe tests.
    BOOL Probe(int interfaceType, int usbVendorId = 0, BOOL isNVMe = TRUE, int number = 2) {
        return Closed(smart_.GetDiskInfo(number, 0, 0x105, interfaceType, usbVendorId, 0x0001, 0, 0, FALSE, FALSE,
                                         L"SCSI\\DISK&VEN_NVME", isNVMe));
    }
};

// An NVMe drive on each of its roads, and the USB-NVMe bridges of disks named as NVMe.
TEST_F(GetDiskInfoNvmeTest, EachNvmeRoadGivesItsCommandType) {
    struct Case {
        const char* name;
        int interfaceType;
        int vendor;
        BOOL isNVMe;
        // install puts the drive on one road, given the drive number and the SCSI port chosen for
        // the case.
        std::function<void(std::shared_ptr<sim::NvmeDrive>, int, std::uint8_t)> install;
        int CAtaSmart::*flag;
        const wchar_t* code;  // null: not found
        // interfaceTypeOfRecord is the interface type the record must carry; totalDiskSize is
        // nonzero only for the Intel RST road.
        int interfaceTypeOfRecord;
        int totalDiskSize;
    };
    constexpr int kNvme = oculon::INTERFACE_TYPE_NVME;
    constexpr int kUsb = oculon::INTERFACE_TYPE_USB;
    // Each case has a drive number and a SCSI port of its own, so no case sees another's devices.
    using Install = std::function<void(std::shared_ptr<sim::NvmeDrive>, int number, std::uint8_t port)>;
    // Which driver, if any, sits on the SCSI port in front of the NVMe disk driver.
    enum class VendorDriver { None, IntelRst, IntelMiniport };
    // The NVMe disk driver, at path 1 of its SCSI port, with a vendor driver on that port.
    auto physicalDrive = [this](bool protocolQuery, VendorDriver vendor = VendorDriver::None) -> Install {
        return [=, this](std::shared_ptr<sim::NvmeDrive> drive, int number, std::uint8_t port) {
            std::shared_ptr<sim::NvmePhysicalDrive> front;
            switch (vendor) {
            case VendorDriver::None:
                front = AddPhysicalDrive(number, drive, sim::ScsiAddress{port, 1, 0, 0});
                break;
            case VendorDriver::IntelRst: front = AddBehindRst(number, drive, port, 1); break;
            case VendorDriver::IntelMiniport: front = AddBehindIntelMiniport(number, drive, port); break;
            }
            front->SetProtocolQuerySupported(protocolQuery);
        };
    };
    // Bridges are installed at the drive number only; the SCSI port argument is ignored.
    auto bridge = [this](sim::NvmeBridgeFamily family) -> Install {
        return [=, this](std::shared_ptr<sim::NvmeDrive> drive, int number, std::uint8_t) {
            AddBridge(number, family, drive);
        };
    };
    constexpr VendorDriver rst = VendorDriver::IntelRst;
    constexpr VendorDriver miniport = VendorDriver::IntelMiniport;
    const Case cases[] = {
        {"storage query", kNvme, 0, TRUE, physicalDrive(true), nullptr, L"sq", kNvme, 0},
        {"storage query off: Intel RST", kNvme, 0, TRUE, physicalDrive(true, rst), &CAtaSmart::IsNVMeStorageQuery,
         L"nt", kNvme, 1000204},
        {"Intel RST", kNvme, 0, TRUE, physicalDrive(false, rst), nullptr, L"nt", kNvme, 1000204},
        {"Samsung", kNvme, 0, TRUE, bridge(sim::NvmeBridgeFamily::Samsung), nullptr, L"ns", kNvme, 0},
        {"Intel miniport", kNvme, 0, TRUE, physicalDrive(false, miniport), nullptr, L"ni", kNvme, 0},
        {"no NVMe road", kNvme, 0, TRUE, physicalDrive(false), nullptr, nullptr, 0, 0},
        {"JMicron bridge of an NVMe-named disk", kUsb, 0x1234, TRUE, bridge(sim::NvmeBridgeFamily::JMicron), nullptr,
         L"nj", kUsb, 0},
        {"ASMedia bridge of an NVMe-named disk", kUsb, 0x174C, TRUE, bridge(sim::NvmeBridgeFamily::ASMedia), nullptr,
         L"na", kUsb, 0},
        {"Realtek bridge of an NVMe-named disk", kUsb, 0x0BDA, TRUE, bridge(sim::NvmeBridgeFamily::Realtek), nullptr,
         L"nr", kUsb, 0},
        {"Realtek's enclosure with its switch", kUsb, 0x0BDA, FALSE, bridge(sim::NvmeBridgeFamily::Realtek),
         &CAtaSmart::FlagUsbNVMeRealtek, L"nr", kUsb, 0},
        {"a bridge of a disk not named NVMe", kUsb, 0x174C, FALSE, bridge(sim::NvmeBridgeFamily::ASMedia), nullptr,
         nullptr, 0, 0},
        {"JMicron's enclosure without the switch", kUsb, 0x152D, TRUE, bridge(sim::NvmeBridgeFamily::JMicron),
         nullptr, nullptr, 0, 0},
        {"JMicron's enclosure with the switch", kUsb, 0x152D, TRUE, bridge(sim::NvmeBridgeFamily::JMicron),
         &CAtaSmart::FlagUsbNVMeJMicron, L"nj", kUsb, 0},
    };
    // number is incremented before use, so the first case uses drive 3 on port 4, the second drive
    // 4 on port 5, and so on.
    int number = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        oculon::CAtaSmart smart;
        // IsNVMeStorageQuery is set to 0 to turn the storage query off; every other named switch
        // is set to 1.
        if (c.flag != nullptr) smart.*c.flag = c.flag == &CAtaSmart::IsNVMeStorageQuery ? 0 : 1;
        // Each case gets a new NVMe drive, so no case reuses another's drive.
        c.install(MakeDrive(), number, static_cast<std::uint8_t>(number + 1));
        const BOOL added = Closed(smart.GetDiskInfo(number, 0, 0x105, c.interfaceType, c.vendor, 0x0001, 0, 0, FALSE,
                                                    FALSE, L"SCSI\\DISK&VEN_NVME", c.isNVMe));
        if (c.code == nullptr) {
            EXPECT_EQ(added, FALSE);
            continue;
        }
        ASSERT_EQ(added, TRUE);
        ASSERT_EQ(smart.vars.size(), 1u);
        const ATA_SMART_INFO& r = smart.vars[0];
        EXPECT_EQ(r.CommandTypeString, c.code);
        EXPECT_EQ(r.InterfaceType, c.interfaceTypeOfRecord);
        EXPECT_EQ(r.TotalDiskSize, c.totalDiskSize);
        EXPECT_EQ(r.Target, 0x05);  // the low byte of the target id
        EXPECT_EQ(r.ScsiTargetId, 0x105);
        // The probe passes a PnP id, but the NVMe record is expected to keep an empty one.
        EXPECT_EQ(r.PnpDeviceId, L"");
        EXPECT_EQ(r.Model, L"Virtual NVMe SSD 1TB");
        EXPECT_EQ(r.IsSmartSupported, 1);
        EXPECT_EQ(r.AttributeCount, 15);
    }
}

// An NVMe-named disk that is really an ATA drive behind a translating bridge: no NVMe road
// answers, so the ATA translation road is taken, giving "sa1".
TEST_F(GetDiskInfoNvmeTest, AnNvmeDiskThatNoNvmeRoadAnswersIsTranslated) {
    auto drive = std::make_shared<sim::AtaDrive>(SoundDrive());
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", std::make_shared<sim::UsbAtaBridge>(BridgeFamily::Sat, drive));
    ASSERT_EQ(Probe(oculon::INTERFACE_TYPE_NVME), TRUE);
    EXPECT_EQ(smart_.vars.back().CommandTypeString, L"sa1");
    // Unlike the NVMe roads, the translated record keeps the PnP id it was given.
    EXPECT_EQ(smart_.vars.back().PnpDeviceId, L"SCSI\\DISK&VEN_NVME");
    // One ReadFile: the drive is woken once during the whole probe, across all the NVMe roads
    // tried first.
    EXPECT_EQ(machine_.trace().Count("ReadFile"), 1u);
}

// ---- the real drives through the probe ----

// A route of the probe that reaches an ATA drive, and how the same drive is identified and
// added directly.
struct RealRoute {
    const char* name;
    std::optional<BridgeFamily> bridge;  // none: the physical-drive driver
    int interfaceType;
    int vendor;
    int product;
    // The switch is set to 1 on both objects before they are compared.
    int CAtaSmart::*flag;  // a switch the route needs
    // The command type passed to the direct identify and AddDisk; the probe must arrive at the
    // same one by itself.
    int commandType;
};

// Each route uses the enclosure ids and switches that the bridge tests show to succeed, so every
// fixture drive can be reached on every route.
const RealRoute kRealRoutes[] = {
    {"internal", std::nullopt, oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, nullptr, oculon::CMD_TYPE_PHYSICAL_DRIVE},
    {"USB, generic", BridgeFamily::Sat, oculon::INTERFACE_TYPE_USB, 0xFFFF, 0, nullptr, oculon::CMD_TYPE_SAT},
    {"USB, JMicron's enclosure", BridgeFamily::Sat, oculon::INTERFACE_TYPE_USB, 0x152D, 0x0578, nullptr,
     oculon::CMD_TYPE_SAT},
    {"USB, JMicron bridge", BridgeFamily::JMicron, oculon::INTERFACE_TYPE_USB, 0x152D, 0x2338,
     &CAtaSmart::FlagUsbJmicron, oculon::CMD_TYPE_JMICRON},
    {"USB, Initio", BridgeFamily::Sat, oculon::INTERFACE_TYPE_USB, 0x13FD, 0x1340, nullptr, oculon::CMD_TYPE_SAT},
    {"USB, IO-DATA bridge", BridgeFamily::IoData, oculon::INTERFACE_TYPE_USB, 0x04BB, 0x0204,
     &CAtaSmart::FlagUsbIodata, oculon::CMD_TYPE_IO_DATA},
    {"USB, Sunplus bridge", BridgeFamily::Sunplus, oculon::INTERFACE_TYPE_USB, 0x04FC, 0x0C15,
     &CAtaSmart::FlagUsbSunplus, oculon::CMD_TYPE_SUNPLUS},
    {"USB, Cypress bridge", BridgeFamily::Cypress, oculon::INTERFACE_TYPE_USB, 0x04B4, 0x6830,
     &CAtaSmart::FlagUsbCypress, oculon::CMD_TYPE_CYPRESS},
    {"IEEE 1394, Logitec bridge", BridgeFamily::Logitec, oculon::INTERFACE_TYPE_IEEE1394, 0, 0,
     &CAtaSmart::FlagUsbLogitec, oculon::CMD_TYPE_LOGITEC},
    {"NVMe-named, translated", BridgeFamily::Sat, oculon::INTERFACE_TYPE_NVME, 0, 0, nullptr, oculon::CMD_TYPE_SAT},
};

// For every route and every fixture drive, the record the probe makes must match, field for field,
// the one made by identifying the drive directly and calling AddDisk.
TEST_F(GetDiskInfoTest, RealDrivesBecomeTheRecordsThatAddDiskMakesOfThem) {
    for (const RealRoute& route : kRealRoutes) {
        for (const std::string& name : ata_transport_test::RealDriveNames()) {
            SCOPED_TRACE(testing::Message() << name << ", " << route.name);
            // Every pair installs its drive at number 1, the number both the direct calls and the
            // probe use.
            AddAtaDrive(route.bridge, ata_transport_test::RealDriveBlocks(name), 1);
            oculon::CAtaSmart direct;
            oculon::CAtaSmart probed;
            // Both objects get the same switch, so they differ only in how the drive is reached.
            if (route.flag != nullptr) direct.*route.flag = probed.*route.flag = 1;

            BYTE identify[512] = {};
            // Bridged routes identify through DoIdentifyDeviceSat with the route's command type;
            // the internal route uses DoIdentifyDevicePd; both ask the first device, 0xA0.
            const BOOL identified = route.bridge ? direct.DoIdentifyDeviceSat(1, 0xA0, identify, route.commandType)
                                                 : direct.DoIdentifyDevicePd(1, 0xA0, identify);
            ASSERT_EQ(identified, TRUE);
            // The -1 and 0 match the -1 bus and 0 Silicon Image type passed to GetDiskInfo below,
            // so both records are made from the same inputs.
            ASSERT_EQ(direct.AddDisk(1, kPort, kTarget, -1, 0xA0, route.commandType, identify, 0, nullptr, kPnpId),
                      TRUE);
            ASSERT_EQ(Closed(probed.GetDiskInfo(1, kPort, kTarget, route.interfaceType, route.vendor, route.product,
                                                -1, 0, FALSE, FALSE, kPnpId, FALSE)),
                      TRUE);
            ASSERT_EQ(probed.vars.size(), 1u);
            // An empty list of differences means the probed record matches the direct one.
            EXPECT_EQ(test::RecordDifferences(probed.vars[0], direct.vars[0]), std::vector<std::string>{});
        }
    }
}

TEST_F(GetDiskInfoTest, RealDrivesBehindControllersBecomeTheRecordsThatAddDiskMakesOfThem) {
    sim::StorageTopology& storage = machine_.storage();
    AddScsiController(2, std::make_shared<sim::ScsiDiskMiniport>());
    // scsiController_ is the controller added last, so each one is copied before the next
    // AddScsiController call.
    const auto miniport = scsiController_;
    AddScsiController(4, std::make_shared<sim::SiliconImageMiniport>());
    const auto siliconImage = scsiController_;
    for (const std::string& name : ata_transport_test::RealDriveNames()) {
        SCOPED_TRACE(name);
        const auto blocks = ata_transport_test::RealDriveBlocks(name);
        // For each fixture drive, drive 1 sits behind the miniport at target kTarget and drive 2
        // at path 1 of the Silicon Image controller.
        storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(std::make_shared<sim::AtaDrive>(blocks)), miniport,
                        {.target = kTarget}, 1);
        storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(std::make_shared<sim::AtaDrive>(blocks)), siliconImage,
                        {.path = 1}, 2);

        // Known by port and target only, over the miniport, which takes identify data whose first
        // byte is 0 for no answer.
        oculon::CAtaSmart direct;
        oculon::CAtaSmart probed;
        BYTE identify[512] = {};
        const BOOL probedAdded = Closed(probed.GetDiskInfo(-1, 2, kTarget, oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, -1, 0,
                                                           FALSE, FALSE, kPnpId, FALSE));
        // When the direct identify through the miniport gets no answer, the probe must also find
        // nothing; otherwise both records must match.
        if (blocks.identify[0] == 0) {
            EXPECT_EQ(direct.DoIdentifyDeviceScsi(2, kTarget, identify), FALSE);
            EXPECT_EQ(probedAdded, FALSE);
        } else {
            ASSERT_EQ(direct.DoIdentifyDeviceScsi(2, kTarget, identify), TRUE);
            ASSERT_EQ(direct.AddDisk(-1, 2, kTarget, -1, 0xA0, oculon::CMD_TYPE_SCSI_MINIPORT, identify, 0, nullptr,
                                     kPnpId),
                      TRUE);
            ASSERT_EQ(probedAdded, TRUE);
            EXPECT_EQ(test::RecordDifferences(probed.vars[0], direct.vars[0]), std::vector<std::string>{});
        }

        // On port 1 of a Silicon Image controller.
        oculon::CAtaSmart directSi;
        ASSERT_EQ(directSi.DoIdentifyDeviceSi(4, 1, 3112, identify), TRUE);
        // Bus 1 and type 3112 in AddDisk mirror bus 1 and type 3112 in the probe below.
        ASSERT_EQ(directSi.AddDisk(2, 4, 0, 1, 0xA0, oculon::CMD_TYPE_SILICON_IMAGE, identify, 3112, nullptr, kPnpId),
                  TRUE);
        oculon::CAtaSmart probedSi;
        ASSERT_EQ(Closed(probedSi.GetDiskInfo(2, 4, 0, oculon::INTERFACE_TYPE_UNKNOWN, 0, 0, 1, 3112, FALSE, FALSE,
                                              kPnpId, FALSE)),
                  TRUE);
        EXPECT_EQ(test::RecordDifferences(probedSi.vars[0], directSi.vars[0]), std::vector<std::string>{});
        // The Silicon Image road must be taken, not the physical drive that also holds the disk.
        EXPECT_EQ(probedSi.vars[0].CommandTypeString, L"si");
    }
}

TEST_F(GetDiskInfoNvmeTest, TheRealNvmeDriveBecomesTheRecordThatAddDiskNVMeMakesOfIt) {
    const auto drive = MakeDrive(nvme_test::RealDrive());
    AddPhysicalDrive(2, drive);
    oculon::CAtaSmart direct;
    // NVMe identify data fills 4096 bytes, not the 512 of ATA.
    BYTE identify[4096] = {};
    ASSERT_EQ(direct.DoIdentifyDeviceNVMeStorageQuery(2, identify), TRUE);
    // Target 0x05 is the low byte of 0x105, and the empty PnP id matches what the probed NVMe
    // record keeps.
    ASSERT_EQ(direct.AddDiskNVMe(2, 0, 0x105, 0, 0x05, oculon::CMD_TYPE_NVME_STORAGE_QUERY, identify, nullptr, L""),
              TRUE);
    ASSERT_EQ(Probe(oculon::INTERFACE_TYPE_NVME), TRUE);
    EXPECT_EQ(test::RecordDifferences(smart_.vars[0], direct.vars[0]), std::vector<std::string>{});
}

}  // namespace
