// What discovery makes of whole machines, asserted on the records: the demo machine with WMI and
// without it, the WMI disk loop's decisions and fix-ups, and the physical-drive scan's filters
// and byte-order check.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "platform/text.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/machine.h"

#include "discovery_machine.h"
#include "nvme_fixture.h"
#include "smart_blocks.h"

namespace {

using namespace discovery_test;
using oculon::ATA_SMART_INFO;

// These are folder names of drives below the demo machine's drives directory, each holding
// identify.bin, smart.bin and thresholds.bin.
const std::string kSamsung = "SAMSUNG_HD501LJ--CR100-12";
const std::string kWdc = "WDC_WD5000AAKS--00TMA0-12.01C01";

// Builds the JSON of an ATA drive read from a drive folder; more is pasted raw before "identify",
// so it must end in a comma and a space.
std::string AtaBelow(const std::string& drive, const std::string& more = "") {
    return R"({"kind": "ata", )" + more + R"("identify": ")" + drive + R"(/identify.bin", "smart": ")" + drive +
           R"(/smart.bin", "thresholds": ")" + drive + R"(/thresholds.bin"})";
}
// Uses the same three files, but for a drive behind a bridge of the "sat" family.
std::string BridgeBelow(const std::string& drive) {
    return R"({"kind": "bridge", "family": "sat", "identify": ")" + drive + R"(/identify.bin", "smart": ")" + drive +
           R"(/smart.bin", "thresholds": ")" + drive + R"(/thresholds.bin"})";
}
std::string Controller(const std::string& kind, const std::string& name, const std::string& deviceId,
                       const std::string& disks) {
    // disks is pasted raw between the array's brackets.
    return R"({"kind": ")" + kind + R"(", "name": ")" + name + R"(", "deviceId": ")" + deviceId + R"(", "disks": [)" +
           disks + "]}";
}
// These are raw strings whose doubled backslashes are JSON escapes, so the loaded device ids hold
// single backslashes.
const std::string kSataId = R"(PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8)";
const std::string kUsbId = R"(PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0)";
// The object is left open: callers add a "below" member and the closing brace, as TwoDrives does.
const std::string kUsbDisk = R"({"drive": 1, "usb": {"vendorId": "152D", "productId": "0578", "serial": "0123456789AB"}, )";

// A SATA disk and a disk behind a SAT bridge, each with a volume, and what the case adds.
std::string TwoDrives(const std::string& sataDisk = "", const std::string& usbDisk = "", const std::string& more = "",
                      const std::string& moreVolumes = "") {
    // An empty sataDisk or usbDisk selects drive 0 (kSamsung) on SATA or drive 1 (kWdc) behind a
    // SAT bridge on USB; volume C is on disk 0 and F on disk 1. moreVolumes is pasted after F and
    // more after the volume array, so both must begin with ", ".
    return R"({"controllers": [)" +
           Controller("ide", "Standard SATA AHCI Controller", kSataId,
                      sataDisk.empty() ? R"({"drive": 0, "below": )" + AtaBelow(kSamsung) + "}" : sataDisk) +
           ", " +
           Controller("usb", "Intel(R) USB 3.0 eXtensible Host Controller", kUsbId,
                      usbDisk.empty() ? kUsbDisk + R"("below": )" + BridgeBelow(kWdc) + "}" : usbDisk) +
           R"(], "volumes": [{"letter": "C", "extents": [{"disk": 0, "offset": 1048576, "length": 100000000}]},
                            {"letter": "F", "extents": [{"disk": 1, "offset": 1048576, "length": 100000000}]})" +
           moreVolumes + "]" + more + "}";
}

// Records are found by drive number rather than by position, so the order of vars does not matter;
// the result is nullptr when no record has that number.
const ATA_SMART_INFO* RecordOf(const oculon::CAtaSmart& smart, int drive) {
    const auto found = std::find_if(smart.vars.begin(), smart.vars.end(),
                                    [drive](const ATA_SMART_INFO& record) { return record.PhysicalDriveId == drive; });
    return found == smart.vars.end() ? nullptr : &*found;
}

// The demo machine, loaded from its file, is expected to give five records in the order of the
// table.
TEST_F(DiscoveryTest, TheDemoMachineIsFoundAsItsUserKnowsIt) {
    ASSERT_TRUE(sim::LoadMachineFile(machine(), OCULON_DEMO_DIR "/machine.json").ok);
    Discover();
    struct Expected {
        int drive;
        const wchar_t* model;
        const wchar_t* interfaceText;
        int interfaceType;
        int commandType;
        const wchar_t* driveMap;
        int usbVendorId;
    };
    // Rows are compared with vars position by position, so the records must come in this order.
    const Expected expected[] = {
        {0, L"SAMSUNG HD501LJ", L"Serial ATA", oculon::INTERFACE_TYPE_SATA, oculon::CMD_TYPE_PHYSICAL_DRIVE, L"D:", 0},
        {1, L"INTEL SSDSA2CW120G3", L"Serial ATA", oculon::INTERFACE_TYPE_SATA, oculon::CMD_TYPE_PHYSICAL_DRIVE, L"C:", 0},
        {2, L"ABCDEFGHIJKL-000GG", L"NVM Express", oculon::INTERFACE_TYPE_NVME, oculon::CMD_TYPE_NVME_STORAGE_QUERY, L"E:", 0},
        {3, L"WDC WD5000AAKS-00TMA0", L"USB (Serial ATA)", oculon::INTERFACE_TYPE_USB, oculon::CMD_TYPE_SAT, L"F:", 0x152D},
        {4, L"ABCDEFGHIJKL-000GG", L"USB (NVM Express)", oculon::INTERFACE_TYPE_USB, oculon::CMD_TYPE_NVME_REALTEK, L"G:",
         0x0BDA},
    };
    ASSERT_EQ(smart().vars.size(), std::size(expected)) << "the drive that answers nothing is left out";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ATA_SMART_INFO& record = smart().vars[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.drive);
        EXPECT_EQ(record.PhysicalDriveId, e.drive);
        EXPECT_EQ(record.Model, e.model);
        EXPECT_EQ(record.Interface, e.interfaceText);
        EXPECT_EQ(record.InterfaceType, e.interfaceType);
        EXPECT_EQ(record.CommandType, e.commandType);
        EXPECT_EQ(record.DriveMap, e.driveMap);
        EXPECT_EQ(record.UsbVendorId, e.usbVendorId);
        EXPECT_FALSE(record.WmiModel.empty());
        EXPECT_GT(record.DiskSizeWmi, 0);
    }
    // The USB disk's enclosure name is the model that WMI reported.
    EXPECT_EQ(smart().vars[3].EnclosureName, smart().vars[3].WmiModel);
    EXPECT_EQ(smart().vars[3].UsbProductId, 0x0578);
    // A capacity of 10000 MB or more stays as the identify data gave it.
    EXPECT_EQ(smart().vars[0].DiskSizeWmi, 500056);
    EXPECT_EQ(smart().vars[0].TotalDiskSize, 500058);
    // The spun-down disk answered once the wake-up reads had read its first sector.
    EXPECT_TRUE(InOrder(Log(), {L"WakeUp(0)", L"WakeUp(5)", L"deviceId:\\\\.\\PHYSICALDRIVE0"}));
    // Every handle that discovery opened was closed again.
    EXPECT_EQ(machine().handles().OpenCount(), 0u);
}

TEST_F(DiscoveryTest, WithoutWmiTheDrivesAreFoundByNumberSortedAndGiveTheirLetters) {
    ASSERT_TRUE(sim::LoadMachineFile(machine(), OCULON_DEMO_DIR "/machine.json").ok);
    // With WMI never running, drives can only be found by their numbers.
    machine().services().SetSystemServiceBehaviour(sim::kWmiServiceName, sim::SystemServiceBehaviour::NeverRunning());
    Discover();
    std::vector<std::tuple<int, std::wstring, std::wstring>> found;
    for (const ATA_SMART_INFO& record : smart().vars) {
        found.emplace_back(record.PhysicalDriveId, record.Interface, record.DriveMap);
        EXPECT_TRUE(record.WmiModel.empty());
    }
    // The NVMe drive behind the USB bridge names itself as such only to WMI.
    EXPECT_EQ(found, (std::vector<std::tuple<int, std::wstring, std::wstring>>{{0, L"Serial ATA", L"D:"},
                                                                             {1, L"Serial ATA", L"C:"},
                                                                             {2, L"NVM Express", L"E:"},
                                                                             {3, L"USB (Serial ATA)", L"F:"}}));
    // No WMI query at all was sent.
    EXPECT_EQ(machine().trace().Count("ExecQuery"), 0u);
    // The log shows WMI's init failing, the USB bus type read, the number scan finishing and the
    // records sorted, in that order.
    EXPECT_TRUE(InOrder(Log(), {L"NG:WMI Init 3", L"Bus Type = USB", L"OK:GetDiskInfo - PhysicalDrive", L"OK:qsort"}));
}

// The override of one WMI disk, by its drive number.
std::string WmiDisk(int drive, const std::string& change) {
    // Builds a "wmi" fragment for TwoDrives' more argument that overrides the Win32_DiskDrive
    // object whose DeviceID is \\.\PHYSICALDRIVEn; change is its "set" or "removeProperties"
    // member.
    return R"(, "wmi": {"override": [{"class": "Win32_DiskDrive", "where": {"DeviceID": "\\\\.\\PHYSICALDRIVE)" +
           std::to_string(drive) + R"("}, )" + change + "}]}";
}

TEST_F(DiscoveryTest, TheDiskLoopProbesWhatItsMediaTypeModelAndControllerAllow) {
    // A removable volume on the USB disk, whose letter counts only once a removable disk was
    // made a target.
    const std::string removableLetter = R"(, {"letter": "G", "type": "removable",
        "extents": [{"disk": 1, "offset": 200000000, "length": 100000000}]})";
    const std::string removableMedia = R"("set": {"MediaType": "Removable Media"})";
    // probedThroughWmi is checked as a non-empty WmiModel; letters is the record's DriveMap, with
    // drive letters separated by spaces.
    struct Case {
        const char* name;
        std::string machine;
        int drive;
        bool probedThroughWmi;  // else found by number
        const wchar_t* interfaceText;
        const wchar_t* letters;
        int flagRemovableTargets = 0;
    };
    // With probedThroughWmi false, the WMI loop is expected to skip the disk and the number scan
    // to find it. Such cases are removable media on USB (unless every removable disk is a target,
    // or the model is the fast flash drive with a text media type), a USB disk without a media
    // type, tiered virtual disks, a nameless enclosure, and a black-listed controller's disk
    // (unless its PNP device id is empty). Volume G counts only when the removable disk went
    // through WMI.
    const Case cases[] = {
        {"a disk behind a bridge", TwoDrives(), 1, true, L"USB (Serial ATA)", L"F:"},
        {"an internal disk", TwoDrives(), 0, true, L"Serial ATA", L"C:"},
        {"removable media on USB", TwoDrives("", "", WmiDisk(1, removableMedia), removableLetter), 1, false,
         L"USB (Serial ATA)", L"F:"},
        {"removable media on USB, every disk a target", TwoDrives("", "", WmiDisk(1, removableMedia), removableLetter),
         1, true, L"USB (Serial ATA)", L"F: G:", 1},
        {"a flash drive fast enough to watch",
         TwoDrives("", "",
                   WmiDisk(1, R"("set": {"MediaType": "Removable Media", "Model": "SanDisk Extreme USB Device"})"),
                   removableLetter),
         1, true, L"USB (Serial ATA)", L"F: G:"},
        {"no media type on USB", TwoDrives("", "", WmiDisk(1, R"("removeProperties": ["MediaType"])")), 1, false,
         L"USB (Serial ATA)", L"F:"},
        {"a flash drive fast enough to watch, whose media type is a number and no text",
         TwoDrives("", "", WmiDisk(1, R"("set": {"MediaType": 12, "Model": "SanDisk Extreme USB Device"})"),
                   removableLetter),
         1, false, L"USB (Serial ATA)", L"F:"},
        {"removable media on an internal bus", TwoDrives("", "", WmiDisk(0, removableMedia)), 0, true, L"Serial ATA",
         L"C:"},
        {"a tiered virtual disk", TwoDrives("", "", WmiDisk(1, R"("set": {"Model": "FuzeDrive USB Device"})")), 1, false,
         L"USB (Serial ATA)", L"F:"},
        {"a tiered virtual disk of the other kind",
         TwoDrives("", "", WmiDisk(1, R"("set": {"Model": "StoreMI Tiered Disk USB Device"})")), 1, false,
         L"USB (Serial ATA)", L"F:"},
        {"a model whose firmware would be checked, with the check off",
         TwoDrives("", "", WmiDisk(0, R"("set": {"Model": "SAMSUNG HD204UI ATA Device"})")), 0, true, L"Serial ATA",
         L"C:"},
        {"the ids of the last enclosure whose name begins the model: a nameless one that the probe refuses",
         TwoDrives("", "", R"(, "wmi": {
             "objects": [
                 {"class": "Win32_USBController", "properties": {"DeviceID": "PCI\\VEN_1B21&DEV_1242\\4&9",
                                                                 "Name": "ASMedia USB 3.1 eXtensible Host Controller"}},
                 {"class": "Win32_PnPEntity", "properties": {"DeviceID": "USB\\VID_0789&PID_00D9\\0001"}},
                 {"class": "Win32_PnPEntity", "properties": {"DeviceID": "USBSTOR\\DISK&VEN_LOGITEC\\0001&0"}}],
             "associations": [
                 {"class": "Win32_USBControllerDevice",
                  "antecedent": {"class": "Win32_USBController", "deviceId": "PCI\\VEN_1B21&DEV_1242\\4&9"},
                  "dependent": {"class": "Win32_PnPEntity", "deviceId": "USB\\VID_0789&PID_00D9\\0001"}},
                 {"class": "Win32_USBControllerDevice",
                  "antecedent": {"class": "Win32_USBController", "deviceId": "PCI\\VEN_1B21&DEV_1242\\4&9"},
                  "dependent": {"class": "Win32_PnPEntity", "deviceId": "USBSTOR\\DISK&VEN_LOGITEC\\0001&0"}}]})"),
         1, false, L"USB (Serial ATA)", L"F:"},
        {"a USB disk that WMI names without its bus",
         TwoDrives("", "", WmiDisk(1, R"("set": {"Model": "WDC WD5000AAKS-00TMA0"})")), 1, true, L"USB (Serial ATA)",
         L"F:"},
        {"a disk of a black-listed controller",
         R"({"controllers": [)" +
             Controller("scsi", "ITE IT8212 ATA RAID Controller", kSataId,
                        R"({"drive": 0, "below": )" + AtaBelow(kSamsung) + "}") +
             "]}",
         0, false, L"Serial ATA", L""},
        {"a disk of a black-listed controller with an empty PNP device id",
         R"({"controllers": [)" +
             Controller("scsi", "ITE IT8212 ATA RAID Controller", kSataId,
                        R"({"drive": 0, "below": )" + AtaBelow(kSamsung) + "}") +
             "]" + WmiDisk(0, R"("set": {"PNPDeviceID": ""})") + "}",
         0, true, L"Serial ATA", L""},
        {"a disk behind an IEEE 1394 bridge",
         R"({"controllers": [)" +
             Controller("1394", "Texas Instruments 1394 OHCI Compliant Host Controller", kUsbId,
                        R"({"drive": 1, "below": )" + BridgeBelow(kWdc) + "}") +
             "]}",
         1, true, L"IEEE 1394 (Serial ATA)", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.machine);
        // Load asserts inside a helper, and a fatal failure there only returns from that helper,
        // so the test has to stop itself.
        if (HasFatalFailure()) return;
        // Set after Load, whose Reset makes a new engine, and before Discover.
        smart().FlagRemovableTargets = c.flagRemovableTargets;
        Discover();
        const ATA_SMART_INFO* record = RecordOf(smart(), c.drive);
        ASSERT_NE(record, nullptr);
        // A record probed through WMI carries WMI's model; one found by number has none.
        EXPECT_EQ(record->WmiModel.empty(), !c.probedThroughWmi);
        EXPECT_EQ(record->Interface, c.interfaceText);
        EXPECT_EQ(record->DriveMap, c.letters);
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

TEST_F(DiscoveryTest, AUsbDiskTakesTheIdsOfTheBridgeInFrontOfIt) {
    Load(TwoDrives());
    if (HasFatalFailure()) return;
    Discover();
    const ATA_SMART_INFO* record = RecordOf(smart(), 1);
    ASSERT_NE(record, nullptr);
    // The ids come from the usb block of kUsbDisk: vendor 152D, product 0578.
    EXPECT_EQ(record->UsbVendorId, 0x152D);
    EXPECT_EQ(record->UsbProductId, 0x0578);
    EXPECT_EQ(record->EnclosureName, L"WDC WD50 00AAKS-00TMA0 USB Device");
    EXPECT_EQ(record->InterfaceType, oculon::INTERFACE_TYPE_USB);
    // The log shows the bridge ids read before the targeted probe, then the probe, then the
    // JMicron check.
    EXPECT_TRUE(InOrder(Log(), {L"INTERFACE_TYPE_USB", L"usbVendorId=152D, usbProductId=0578", L"flagTarget && GetDiskInfo",
                                L"GetDiskInfo", L"usbVendorId == USB_VENDOR_JMICRON"}));
}

// The drive's identify texts with the two bytes of every word exchanged, as some bridges and
// drivers give them.
sim::AtaDrive::Blocks Swapped(sim::AtaDrive::Blocks blocks) {
    // Words 10–19, 23–26 and 27–46 hold the serial number, firmware revision and model in the ATA
    // identify layout; word w occupies bytes 2w and 2w + 1.
    for (const auto& [first, words] : {std::pair{10, 10}, std::pair{23, 4}, std::pair{27, 20}}) {
        for (int word = first; word < first + words; ++word) std::swap(blocks.identify[2 * word], blocks.identify[2 * word + 1]);
    }
    return blocks;
}

TEST_F(DiscoveryTest, ModelTextsReadWithTheirBytePairsExchangedAreReadAgainTheOtherWay) {
    // The loop runs once with WMI naming the model correctly, and once with the WMI service never
    // running, leaving only the drive's own texts.
    for (const bool wmi : {true, false}) {
        SCOPED_TRACE(wmi ? "by WMI's model" : "by the model's start");
        Reset();
        if (!wmi) {
            machine().services().SetSystemServiceBehaviour(sim::kWmiServiceName, sim::SystemServiceBehaviour::NeverRunning());
        }
        machine().AddDevice(L"\\\\.\\PhysicalDrive0",
                            std::make_shared<sim::AtaPhysicalDrive>(
                                std::make_shared<sim::AtaDrive>(Swapped(ata_transport_test::RealDriveBlocks(kWdc)))));
        // WMI gets the model in the right byte order, which the swapped identify text does not
        // match.
        machine().wmi().Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE0", L"Model",
                                 platform::WmiValue::Text(L"WDC WD5000AAKS-00TMA0 ATA Device"));
        Discover();
        ASSERT_EQ(smart().vars.size(), 1u);
        const ATA_SMART_INFO& record = smart().vars[0];
        EXPECT_EQ(record.Model, L"WDC WD5000AAKS-00TMA0");
        EXPECT_EQ(record.FirmwareRev, L"12.01C01");
        // The serial number kept is the one read in the other byte order.
        EXPECT_EQ(record.SerialNumber, record.SerialNumberReverse);
        EXPECT_EQ(record.ModelSerial, L"WDC WD5000AAKS-00TMA0" + record.SerialNumber);
        // The "Check Reverse" and "Reverse" lines appear only in the run without WMI.
        EXPECT_EQ(InOrder(Log(), {L"Check Reverse", L"Reverse"}), !wmi);
    }
}

TEST_F(DiscoveryTest, AModelThatWmiNamesOtherwiseStaysAsTheDriveNamesIt) {
    // WMI names a different model from the one the drive's identify data gives.
    Load(TwoDrives("", "", WmiDisk(0, R"("set": {"Model": "ST3500418AS ATA Device"})")));
    if (HasFatalFailure()) return;
    Discover();
    const ATA_SMART_INFO* record = RecordOf(smart(), 0);
    ASSERT_NE(record, nullptr);
    // The drive's own model stays, while WmiModel keeps WMI's text.
    EXPECT_EQ(record->Model, L"SAMSUNG HD501LJ");
    EXPECT_EQ(record->WmiModel, L"ST3500418AS ATA Device");
    // The removal of the record is logged as disabled, so the record remains.
    EXPECT_TRUE(InOrder(Log(), {L"WmiModel: ST3500418AS", L"Model: SAMSUNG HD501LJ", L"SerialNumber: " + record->SerialNumber,
                                L"DISABLED: vars.RemoveAt(index) - 2", L"OK:Check Model Name"}));
}

TEST_F(DiscoveryTest, TheScanPassesOverRemovableMediaAndTieredVirtualDisks) {
    // Turning derivation off keeps WMI from deriving objects from the described disks, leaving
    // both drives to the scan by number.
    const std::string noWmi = R"(, "wmi": {"derive": false})";
    // Drive 0 reports the product of a tiered virtual disk and drive 1 reports removable media.
    Load(TwoDrives(R"({"drive": 0, "descriptor": {"product": "StoreMI Tiered Disk"}, "below": )" + AtaBelow(kSamsung) + "}",
                   kUsbDisk + R"("geometry": {"mediaType": "removable"}, "below": )" + BridgeBelow(kWdc) + "}", noWmi));
    if (HasFatalFailure()) return;
    Discover();
    EXPECT_TRUE(smart().vars.empty());
    // Both were opened and asked; neither was probed, and both handles were closed.
    for (const wchar_t* drive : {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive1"}) {
        // Each drive was opened at least once by CreateFile.
        const auto opens = machine().trace().Calls("CreateFile");
        EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [&](const sim::TraceEntry& open) { return open.target == drive; }));
    }
    const std::vector<std::wstring> log = Log();
    // No probe started, since "DO:GetDiskInfo" never appears, yet the scan reached its end.
    EXPECT_EQ(std::count(log.begin(), log.end(), L"DO:GetDiskInfo"), 0);
    EXPECT_TRUE(InOrder(log, {L"OK:GetDiskInfo - PhysicalDrive"}));
    EXPECT_EQ(machine().handles().OpenCount(), 0u);
}

// The controller lists that the WMI disk loop looks a disk's PNP device id up in: a disk behind
// a UAS controller is a USB disk of its own kind, one behind a Silicon Image controller is
// reached through the controller's chip.
TEST_F(DiscoveryTest, TheControllerListsGiveTheDiskItsRoadAndItsInterface) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int drive;
        const wchar_t* interfaceText;
        int interfaceType;
        int isUasp;
        int commandType;
        int siliconImageType;
    };
    const Case cases[] = {
        {"behind a UAS controller, its PNP device id in lower case",
         [this] {
             // With derivation off, the controller, its PnP entity, the disk's WMI object and the
             // bridge device are all added by hand.
             machine().wmi().SetDerivationEnabled(false);
             const std::wstring disk = L"SCSI\\DISK&VEN_ASMT&PROD_2115\\7&35D1E3E&0&000000";
             AddController(L"Win32_SCSIController", L"Win32_SCSIControllerDevice",
                           L"USB Attached SCSI (UAS) Mass Storage Device", L"USB\\VID_174C&PID_55AA\\MSFT30123456789B",
                           {{disk, L"ASMT 2115 SCSI Disk Device"}});
             // The disk's PNP device id is in lower case while the controller's entity has it in
             // upper case, so the list lookup has to match across case.
             AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE1", .model = L"ASMT 2115 SCSI Disk Device",
                         .interfaceType = L"SCSI", .pnpDeviceId = L"scsi\\disk&ven_asmt&prod_2115\\7&35d1e3e&0&000000"});
             machine().AddDevice(L"\\\\.\\PhysicalDrive1",
                                 std::make_shared<sim::UsbAtaBridge>(
                                     sim::BridgeFamily::Sat,
                                     std::make_shared<sim::AtaDrive>(ata_transport_test::RealDriveBlocks(kWdc))));
         },
         1, L"UASP (Serial ATA)", oculon::INTERFACE_TYPE_USB, 1, oculon::CMD_TYPE_SAT, 0},
        {"behind a Silicon Image controller",
         [this] {
             // The controller sits at port 4 with a Silicon Image miniport, and the disk is drive
             // 2 at path 1.
             Load(R"({"controllers": [{"kind": "scsi", "name": "Silicon Image SiI 3112 SATARaid Controller",
                      "deviceId": "PCI\\VEN_1095&DEV_3112&SUBSYS_61121095&REV_02\\4&2", "port": 4,
                      "miniport": {"kind": "silicon-image"},
                      "disks": [{"drive": 2, "path": 1, "below": )" +
                  AtaBelow(kSamsung) + "}]}]}");
         },
         2, L"Serial ATA", oculon::INTERFACE_TYPE_SATA, 0, oculon::CMD_TYPE_SILICON_IMAGE, 3112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset runs before every case; the second case's Load resets once more and loads its own
        // machine.
        Reset();
        c.arrange();
        if (HasFatalFailure()) return;
        Discover();
        const ATA_SMART_INFO* record = RecordOf(smart(), c.drive);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->WmiModel.empty());
        EXPECT_EQ(record->Interface, c.interfaceText);
        EXPECT_EQ(record->InterfaceType, c.interfaceType);
        EXPECT_EQ(record->IsUasp, c.isUasp);
        EXPECT_EQ(record->CommandType, c.commandType);
        // 3112 is the number that appears in both the controller's name and its device id.
        EXPECT_EQ(record->SiliconImageType, c.siliconImageType);
        EXPECT_FALSE(record->PnpDeviceId.empty());
        // The lower-case id given to WMI comes out in upper case.
        EXPECT_EQ(record->PnpDeviceId, platform::AsciiUpper(record->PnpDeviceId));
        EXPECT_EQ(machine().handles().OpenCount(), 0u);
    }
}

// A drive that its physical drive does not identify is asked through its controller's miniport
// at the port and target WMI gives, when the machine has an NVIDIA or Marvell controller.
TEST_F(DiscoveryTest, ADriveThatOnlyItsMiniportIdentifiesIsFoundBehindNvidiaOrMarvell) {
    // Every case has the same device id, port, miniport and disk; only the controller's name
    // differs.
    const struct {
        const char* controller;
        bool found;
    } cases[] = {{"NVIDIA nForce RAID Controller", true},
                 {"Marvell 91xx SATA 6G Controller", true},
                 {"Standard SAS Controller", false}};  // nor does the SCSI port scan, which is off
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        Load(R"({"controllers": [{"kind": "scsi", "name": ")" + std::string(c.controller) +
             R"(", "deviceId": "PCI\\VEN_1B4B&DEV_9123\\4&1", "port": 2, "miniport": {"kind": "scsidisk"},
                  "disks": [{"drive": 0, "target": 1, "below": )" + AtaBelow(kSamsung) + "}]}]}");
        if (HasFatalFailure()) return;
        // The physical drive answers neither ATA pass-through nor SMART requests.
        for (const platform::DWORD code : {0x4D02Cu, 0x7C088u}) {
            // Both control codes fail on drive 0 for good, so identifying through the physical
            // drive fails.
            machine().faults().Inject(
                {.call = "DeviceIoControl", .target = L"\\\\.\\PhysicalDrive0", .code = code, .count = sim::Fault::kForever});
        }
        Discover();
        // Only the NVIDIA and Marvell names yield a record; the generic SAS controller yields
        // none.
        ASSERT_EQ(smart().vars.size(), c.found ? 1u : 0u);
        if (!c.found) continue;
        EXPECT_EQ(smart().vars[0].CommandType, oculon::CMD_TYPE_SCSI_MINIPORT);
        // Port 2 and target 1 are the controller's "port" and the disk's "target" in the machine
        // JSON.
        EXPECT_EQ(smart().vars[0].ScsiPort, 2);
        EXPECT_EQ(smart().vars[0].ScsiTargetId, 1);
        EXPECT_FALSE(smart().vars[0].WmiModel.empty());
    }
}

// A disk whose identify data gives no size, or one of 1000 to 9999 MB, takes the size WMI
// reports; any other size stays.
TEST_F(DiscoveryTest, TheSizeThatWmiReportsReplacesOnlyTheSizesTheRuleNames) {
    struct Case {
        std::uint16_t cylinders;
        std::uint32_t lba28Sectors;  // words 60-61 as the drive gives them
        const wchar_t* wmiSize;
        int diskSizeWmi;
        int totalDiskSize;
    };
    // Each expected DiskSizeWmi is 49 below WMI's byte count in millions: 4,096,000,000 gives 4096
    // and 4047, 8,455,200,768 gives 8455 and 8406, 516,096,000 gives 516 and 467. In the first
    // case 8,000,000 sectors of 512 bytes are 4096 MB, inside the rule, so TotalDiskSize takes
    // 4047. In the third, 1,008,000 sectors are 516 MB, below 1000, so TotalDiskSize keeps 516.
    const Case cases[] = {
        {16383, 8'000'000, L"4096000000", 4047, 4047},   // 8406 MB from the geometry
        {16383, 0x10000000, L"8455200768", 8406, 8406},  // no size
        {1000, 1'008'000, L"516096000", 467, 516},       // below 1000 MB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cylinders << " cylinders, " << c.lba28Sectors << " sectors");
        Reset();
        test::IdentifyBlock identify;
        identify.Text(10, 10, "SN-0001");
        identify.Text(23, 4, "1.00");
        identify.Text(27, 20, "TESTDISK 4000");
        // In the ATA identify layout, words 1, 3 and 6 are cylinders, heads and sectors per track:
        // here 16383 or 1000 × 16 × 63.
        identify.Word(1, c.cylinders);
        identify.Word(3, 16);
        identify.Word(6, 63);
        identify.DoubleWord(60, c.lba28Sectors);
        identify.Word(80, 0x01F0);
        identify.SealChecksum();
        machine().AddDevice(L"\\\\.\\PhysicalDrive0",
                            std::make_shared<sim::AtaPhysicalDrive>(
                                std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{identify.bytes, {}, {}})));
        const std::wstring drive0 = L"\\\\.\\PHYSICALDRIVE0";
        // WMI's model is the identify model plus " ATA Device", and the record is expected to go
        // through WMI and receive its size.
        machine().wmi().Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", drive0, L"Model",
                                 platform::WmiValue::Text(L"TESTDISK 4000 ATA Device"));
        machine().wmi().Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", drive0, L"Size",
                                 platform::WmiValue::Text(c.wmiSize));
        Discover();
        ASSERT_EQ(smart().vars.size(), 1u);
        EXPECT_FALSE(smart().vars[0].WmiModel.empty());
        EXPECT_EQ(smart().vars[0].DiskSizeWmi, c.diskSizeWmi);
        EXPECT_EQ(smart().vars[0].TotalDiskSize, c.totalDiskSize);
    }
}

// An NVMe drive whose identify data names no model: its record is taken out at the end of
// WMI's fix-ups, and the drive comes back by number, without them.
TEST_F(DiscoveryTest, ARecordWithoutAModelIsTakenOutOfTheList) {
    sim::NvmeDrive::Data data = nvme_test::HandMadeDrive();
    // The controller gets serial number SN-0001 and an empty model.
    data.controller = nvme_test::HandMadeController("SN-0001", "");
    machine().AddDevice(L"\\\\.\\PhysicalDrive2", std::make_shared<sim::NvmePhysicalDrive>(
                                                      std::make_shared<sim::NvmeDrive>(std::move(data)),
                                                      std::make_shared<sim::DiskImage>(2048)));
    // WMI's object for drive 2 names a model, while the drive itself names none.
    machine().wmi().Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", L"\\\\.\\PHYSICALDRIVE2", L"Model",
                             platform::WmiValue::Text(L"NVMe Virtual SSD"));
    Discover();
    // One record remains: the WMI-probed one was removed and the drive found again by number, so
    // its model, WMI model and WMI size are empty or zero.
    ASSERT_EQ(smart().vars.size(), 1u);
    EXPECT_EQ(smart().vars[0].PhysicalDriveId, 2);
    EXPECT_EQ(smart().vars[0].Model, L"");
    EXPECT_EQ(smart().vars[0].WmiModel, L"");
    EXPECT_EQ(smart().vars[0].DiskSizeWmi, 0);
    EXPECT_TRUE(InOrder(Log(), {L"WmiModel: Virtual SSD", L"SerialNumber: SN-0001", L"vars.RemoveAt(index) - 1",
                                L"OK:Check Model Name", L"OK:GetDiskInfo - PhysicalDrive"}));
}

// WMI names both disks by their identify model with every two characters exchanged: the
// internal record takes its texts in the other byte order, the USB record keeps its own.
TEST_F(DiscoveryTest, OnlyAnInternalRecordIsReadAgainInTheByteOrderOfWmisModel) {
    // "SAMSUNG HD501LJ", padded to 16 characters and swapped pair by pair, reads "ASSMNU GDH05L1
    // J": SA→AS, MS→SM, UN→NU, "G " → " G", HD→DH, 50→05, 1L→L1, "J " → " J".
    Load(TwoDrives("", "",
                   R"(, "wmi": {"override": [
                       {"class": "Win32_DiskDrive", "where": {"DeviceID": "\\\\.\\PHYSICALDRIVE0"},
                        "set": {"Model": "ASSMNU GDH05L1 J ATA Device"}},
                       {"class": "Win32_DiskDrive", "where": {"DeviceID": "\\\\.\\PHYSICALDRIVE1"},
                        "set": {"Model": "DW CDW0500AASK0-T0AM USB Device"}}]})"));
    if (HasFatalFailure()) return;
    Discover();
    const ATA_SMART_INFO* internal = RecordOf(smart(), 0);
    const ATA_SMART_INFO* external = RecordOf(smart(), 1);
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(external, nullptr);
    // The internal record takes the texts in the other byte order as its model.
    EXPECT_EQ(internal->Model, internal->ModelReverse);
    EXPECT_EQ(internal->Model, L"ASSMNU GDH05L1 J");
    // The USB record keeps the model as the drive gave it.
    EXPECT_EQ(external->Model, L"WDC WD5000AAKS-00TMA0");
    const std::vector<std::wstring> log = Log();
    // Unlike a model that merely differs, this mismatch logs no disabled removal.
    EXPECT_EQ(std::count(log.begin(), log.end(), L"DISABLED: vars.RemoveAt(index) - 2"), 0);
}

// WMI lists one drive twice, first without a model: the second probe finds the record of the
// first, takes its place, and the count does not grow; the fix-ups still go to the new record.
TEST_F(DiscoveryTest, ARecordThatTookThePlaceOfAnEarlierOneIsFixedUp) {
    // Only the two hand-made WMI disks exist, and both physical drives carry the same Samsung
    // data.
    machine().wmi().SetDerivationEnabled(false);
    AddAtaDrive(0, kSamsung);
    AddAtaDrive(1, kSamsung);
    // With no model, the property is absent from the first object.
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE0"});
    AddWmiDisk({.deviceId = L"\\\\.\\PHYSICALDRIVE1", .model = L"SAMSUNG HD501LJ ATA Device"});
    Discover();
    // The second probe found the record of the first and took its place, so one record remains,
    // for drive 1.
    ASSERT_EQ(smart().vars.size(), 1u);
    const ATA_SMART_INFO& record = smart().vars[0];
    EXPECT_EQ(record.PhysicalDriveId, 1);
    EXPECT_EQ(record.WmiModel, L"SAMSUNG HD501LJ ATA Device");
    // 500,105,249,280 bytes, WmiDisk's default size, give 500105 millions and the expected 500056,
    // again 49 less.
    EXPECT_EQ(record.DiskSizeWmi, 500056);
    // The log shows the second probe at index 0 with one record already counted.
    EXPECT_TRUE(InOrder(Log(), {L"deviceId:\\\\.\\PHYSICALDRIVE1", L"index=0", L"index=0, previousCount=1",
                                L"OK:Check Model Name"}));
}

}  // namespace
