/*
 * Tests how the engine maps storage controllers from WMI. The small parsers and the text map come
 * first, then each mapping phase, and then MapControllers, which runs all the phases, against
 * objects a test places in the simulated machine's WMI store. Controllers enter as objects of a
 * controller class, and their devices as Win32_PnPEntity objects linked by an association, which
 * the code reaches with ASSOCIATORS OF queries. The tests read back the lists and flags left in
 * CAtaSmart, the map text, the ExecQuery texts in the trace and the diagnostic log. They also
 * inject WMI faults to see which failures end the phases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/discovery/controller_maps.h"
#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "platform/wmi.h"
#include "sim/machine.h"

namespace {

using oculon::ControllerMapText;

// Only the first digit after the point counts: 9.20.1 gives 92 and 9.19999… gives 91. Reading
// stops at the first character that is not a digit (9.x gives 90, 0x5C gives 0). A leading space
// is skipped, text with no digits gives 0, and a major part too large clamps at 2147483647.
TEST(DriverVersionTest, TenTimesTheVersionFromItsDecimalText) {
    const struct {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"9.2.0.120", 92}, {L"9.20.1", 92}, {L"9.2", 92}, {L"9.1.0", 91}, {L"9.3", 93}, {L"10.0", 100},
        {L"9", 90},         {L"", 0},        {L"abc", 0}, {L" 9.2", 92}, {L"9.x", 90}, {L"99999999999.9", 2147483647},
        // Texts that a floating-point reading takes otherwise.
        {L"9.19999999999999999", 91}, {L"9.2e1", 92}, {L"0x5C", 0}, {L"99999999999999999999999999.9", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(oculon::DriverVersionTimesTen(c.text), c.expected) << c.text;
}

// The chip number is the integer following the maker's name and type token. When no digits follow,
// the result is 0.
TEST(SiliconImageChipTest, NumberAfterTheMakersName) {
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI 3132 SATALink Controller"), 3132u);
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI 3114 SoftRaid 5 Controller"), 3114u);
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI SATALink"), 0u);
    // A number too large for the conversion stops at its largest value, as the C run time's does.
    EXPECT_EQ(oculon::SiliconImageChipNumber(L"Silicon Image SiI 99999999999999999999999999 Controller"), 2147483647u);
}

// Vendor and product are read as hexadecimal after VID_ and PID_. An id without those tokens gives
// zero for both. A vendor field too long for an int clamps to 0x7FFFFFFF while the product is
// still read.
TEST(UsbIdsTest, VendorAndProductFromTheBridgesDeviceId) {
    const auto ids = oculon::UsbIdsOfDeviceId(L"USB\\VID_152D&PID_0578\\0123456789AB");
    EXPECT_EQ(ids.vendorId, 0x152D);
    EXPECT_EQ(ids.productId, 0x0578);
    const auto none = oculon::UsbIdsOfDeviceId(L"PCI\\\\VEN_8086&DEV_A36D&SUBSYS_00000000\\\\3&11583659&0&A0");
    EXPECT_EQ(none.vendorId, 0);
    EXPECT_EQ(none.productId, 0);
    const auto huge = oculon::UsbIdsOfDeviceId(L"USB\\VID_123456789ABCDEF0123456789&PID_0578\\0001");
    EXPECT_EQ(huge.vendorId, 0x7FFFFFFF);
    EXPECT_EQ(huge.productId, 0x0578);
}

// AddDevice appends a child to the controller opened last. An OpenController whose name matches an
// earlier device line nests under that device instead of at the top level. Join marks an entry
// that has children with + and one without with -, indents each level two more spaces, and ends
// every line with \r\n.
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

// ---- the phases on the simulated machine's WMI ----

namespace {

using oculon::CAtaSmart;
using platform::WmiValue;
using sim::WmiFault;

// Device ids shared by the cases. The IDE channel ids also serve as controller ids when a channel
// is added as a controller of its own.
constexpr const wchar_t* kIdeController = LR"(PCI\VEN_8086&DEV_2820&SUBSYS_2820103C&REV_02\3&11583659&0&FA)";
constexpr const wchar_t* kIdeChannel0 = LR"(PCIIDE\IDECHANNEL\4&2617AEAE&0&0)";
constexpr const wchar_t* kIdeChannel1 = LR"(PCIIDE\IDECHANNEL\4&2617AEAE&0&1)";
constexpr const wchar_t* kIdeDisk = LR"(IDE\DISKST3500418AS\5&1C2D&0&0.0.0)";
constexpr const wchar_t* kUsbController = LR"(PCI\VEN_8086&DEV_1E2D&SUBSYS_1E2D8086&REV_04\3&11583659&0&D0)";

// root\cimv2 of the machine that is active.
std::unique_ptr<platform::WmiServices> Connect() {
    // Goes through the platform WMI layer, which reaches whichever simulated machine is active.
    // The EXPECTs report a failed locator or connection without ending the test.
    std::unique_ptr<platform::WmiLocator> locator;
    std::unique_ptr<platform::WmiServices> services;
    EXPECT_EQ(platform::CreateWmiLocator(locator), platform::S_OK);
    EXPECT_EQ(locator->ConnectServer(L"\\\\.\\root\\cimv2", 0, services), platform::S_OK);
    return services;
}

// Fixture for single-phase tests, with one machine, a capture of the diagnostic log and one
// CAtaSmart. smart_ keeps whatever each phase call writes into it across calls within a test.
class ControllerMapsTest : public ::testing::Test {
protected:
    ControllerMapsTest() : active_(machine_) {
        // Derivation is off so the store holds only the objects the test adds. The thread's WMI
        // setup comes before any Connect call.
        machine_.wmi().SetDerivationEnabled(false);
        platform::WmiInitializeThread();
    }

    // Adds a plain object in the simulated cimv2 namespace. Nothing links it to other objects.
    void Add(const wchar_t* className, std::vector<std::pair<std::wstring, WmiValue>> properties) {
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, className, std::move(properties)});
    }
    // The code under test finds controllers by DeviceID in associator queries and shows them by
    // Name in the map.
    void Controller(const wchar_t* className, const wchar_t* deviceId, const wchar_t* name) {
        Add(className, {{L"DeviceID", WmiValue::Text(deviceId)}, {L"Name", WmiValue::Text(name)}});
    }
    // A device attached to a controller; `assocClass` names the association.
    void Device(const wchar_t* assocClass, const wchar_t* controllerClass, const wchar_t* controllerId,
                const wchar_t* deviceId, const wchar_t* name) {
        // The PnP entity is added only when no entity has this id yet. Adding the same device
        // again therefore adds only another association.
        if (!HasPnpEntity(deviceId)) Controller(L"Win32_PnPEntity", deviceId, name);
        machine_.wmi().Add(
            sim::WmiAssociationData{sim::kWmiCimv2, assocClass, controllerClass, controllerId, L"Win32_PnPEntity", deviceId});
    }
    // The name defaults to "Disk", which is what the SCSI map shows for these devices.
    void ScsiDevice(const wchar_t* controllerId, const wchar_t* deviceId, const wchar_t* name = L"Disk") {
        Device(L"Win32_SCSIControllerDevice", L"Win32_SCSIController", controllerId, deviceId, name);
    }
    void IdeDevice(const wchar_t* controllerId, const wchar_t* deviceId, const wchar_t* name) {
        Device(L"Win32_IDEControllerDevice", L"Win32_IDEController", controllerId, deviceId, name);
    }
    void UsbDevice(const wchar_t* deviceId, const wchar_t* name) {
        // Every USB device added through this helper hangs off kUsbController.
        Device(L"Win32_USBControllerDevice", L"Win32_USBController", kUsbController, deviceId, name);
    }
    // Scans the whole store for a Win32_PnPEntity whose DeviceID text equals the id.
    bool HasPnpEntity(const wchar_t* deviceId) {
        for (const auto& object : machine_.wmi().Contents().objects) {
            const WmiValue* id = object.Find(L"DeviceID");
            if (object.className == L"Win32_PnPEntity" && id != nullptr && id->text == deviceId) return true;
        }
        return false;
    }

    // The WQL texts in the order ExecQuery received them. Tests use them to check query syntax and
    // to check that a query was never sent.
    std::vector<std::wstring> Queries() {
        std::vector<std::wstring> queries;
        for (const sim::TraceEntry& entry : machine_.trace().Calls("ExecQuery")) queries.push_back(entry.text);
        return queries;
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    oculon::ScopedDiagnosticCapture log_;
    CAtaSmart smart_;
};

TEST_F(ControllerMapsTest, TheAmdRaidDriverVersionIsTheLastMatchingDriversAsText) {
    const struct {
        std::vector<std::pair<const wchar_t*, const wchar_t*>> drivers;
        int expected;
    } cases[] = {
        {{}, 0},
        {{{L"Standard SATA AHCI Controller", L"10.0.19041.1"}}, 0},
        {{{L"AMD-RAID Bottom Device", L"9.2.0.120"}}, 92},
        {{{L"AMD-RAID Controller [storport]", L"9.19.0.1"}}, 91},
        {{{L"AMD-RAID Controller [storport]", L"9.3"}}, 93},
        {{{L"AMD-RAID Bottom Device", L"9.2"}, {L"AMD-RAID Controller", L"9.3.0.38"}}, 93},
        {{{L"Controller AMD-RAID", L"9.29"}, {L"AMD SATA Controller", L"9.3"}}, 92},
        {{{L"AMD-RAID Bottom Device", L""}}, 0},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        // Each case's drivers alone.
        const std::wstring key = L"case " + std::to_wstring(++caseNumber);
        // Removes the previous case's drivers by their key. On the first case the key "case 0"
        // matches nothing.
        machine_.wmi().Remove(sim::kWmiCimv2, L"Win32_PnPSignedDriver", L"DeviceID", L"case " + std::to_wstring(caseNumber - 1));
        for (const auto& [name, version] : c.drivers) {
            Add(L"Win32_PnPSignedDriver", {{L"DeviceID", WmiValue::Text(key)}, {L"DeviceName", WmiValue::Text(name)},
                                           {L"DriverVersion", WmiValue::Text(version)}});
        }
        // A new connection per case, made after the store has changed.
        const auto services = Connect();
        int version = 0;
        EXPECT_TRUE(oculon::QuerySignedDrivers(*services, version));
        EXPECT_EQ(version, c.expected) << caseNumber;
    }
}


// The controller query is followed by one associator query per controller. The two maker flags
// come from a controller's name only when that controller has at least one device, which the
// controller behind HasNvidiaController shows before and after it gets a disk.
TEST_F(ControllerMapsTest, IdeControllersTellTheirMakerOnlyThroughADeviceAndNestTheirChannels) {
    constexpr const wchar_t* kNvidia = LR"(PCI\VEN_10DE&DEV_0266&SUBSYS_CB8410DE&REV_A1\3&2411E6FE&0&70)";
    constexpr const wchar_t* kMarvell = LR"(PCI\VEN_1B4B&DEV_9172&SUBSYS_B0001458&REV_11\4&1F2A0C3&0&00E4)";
    Controller(L"Win32_IDEController", kIdeController, L"Standard Dual Channel PCI IDE Controller");
    IdeDevice(kIdeController, kIdeChannel0, L"ATA Channel 0");
    IdeDevice(kIdeController, kIdeChannel1, L"ATA Channel 1");
    // The channels are IDE controllers in their own right, so their entries nest under the first
    // controller's device lines. The expected map shows them with "(0)" and "(1)" after their
    // names.
    Controller(L"Win32_IDEController", kIdeChannel0, L"ATA Channel 0");
    IdeDevice(kIdeChannel0, kIdeDisk, L"ST3500418AS");
    Controller(L"Win32_IDEController", kIdeChannel1, L"ATA Channel 1");
    Controller(L"Win32_IDEController", kNvidia, L"NVIDIA nForce Serial ATA Controller");
    Controller(L"Win32_IDEController", kMarvell, L"Marvell 91xx SATA 6G Controller");
    IdeDevice(kMarvell, LR"(IDE\DISKWDC_WD10EZEX\5&2B1D&0&1.0.0)", L"WDC WD10EZEX-00BN5A0");

    const auto services = Connect();
    oculon::ControllerMapText map;
    // ASSERT, because the flags and map below mean nothing if the phase reports failure.
    ASSERT_TRUE(oculon::MapIdeControllers(smart_, *services, map));
    EXPECT_EQ(smart_.HasNvidiaController, 0);
    EXPECT_EQ(smart_.HasMarvellController, 1);
    EXPECT_EQ(map.Join(),
              L" + Standard Dual Channel PCI IDE Controller [ATA]\r\n"
              L"   + ATA Channel 0 (0)\r\n"
              L"     - ST3500418AS\r\n"
              L"   - ATA Channel 1 (1)\r\n"
              L" - NVIDIA nForce Serial ATA Controller [ATA]\r\n"
              L" + Marvell 91xx SATA 6G Controller [ATA]\r\n"
              L"   - WDC WD10EZEX-00BN5A0\r\n");
    // The controller's id goes into the associator query as a WQL literal.
    const auto queries = Queries();
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[0], L"select Name, DeviceID from Win32_IDEController");
    // Each single backslash in the id is doubled inside the quoted literal.
    EXPECT_EQ(queries[1],
              LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCI\\VEN_8086&DEV_2820&SUBSYS_2820103C&REV_02\\3&11583659&0&FA"} WHERE AssocClass = Win32_IDEControllerDevice)");
    // The phase ends its log with an OK line naming the class.
    EXPECT_EQ(log_.Messages().back(), L"OK:Win32_IDEController");

    // With a device behind it, the NVIDIA controller counts.
    IdeDevice(kNvidia, LR"(IDE\DISKST31000528AS\5&3A1B&0&0.0.0)", L"ST31000528AS");
    // A new map, because the first one already holds the earlier run's entries. smart_ keeps its
    // flags from the first call, so only the change in HasNvidiaController is checked.
    oculon::ControllerMapText again;
    ASSERT_TRUE(oculon::MapIdeControllers(smart_, *Connect(), again));
    EXPECT_EQ(smart_.HasNvidiaController, 1);
}

// Each SCSI controller's devices go into a CAtaSmart list chosen from the controller's name. UAS
// or UASP names go into UaspControllers, the ATA RAID name into BlackScsiControllers, and the SiI
// and IFC card names into SiliconImageControllers, with one chip number per device in
// SiliconImageTypes. The controller with no devices still sets HasNvidiaController here.
TEST_F(ControllerMapsTest, ScsiControllersSortTheirDevicesIntoTheLists) {
    const struct {
        const wchar_t* id;
        const wchar_t* name;
        std::vector<const wchar_t*> devices;
    } controllers[] = {
        {LR"(PCI\VEN_1095&DEV_3132&SUBSYS_71321095&REV_01\4&1)", L"Silicon Image SiI 3132 SATALink Controller",
         {LR"(SCSI\DISK&VEN_SI&PROD_A\1)", LR"(SCSI\DISK&VEN_SI&PROD_B\2)"}},
        {LR"(USB\VID_174C&PID_55AA\0001)", L"USB Attached SCSI (UAS) Mass Storage Device",
         {LR"(SCSI\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\3)"}},
        {LR"(PCI\VEN_1B21&DEV_1042\4&2)", L"Generic UASP Controller", {LR"(SCSI\DISK&VEN_UASP&PROD_C\4)"}},
        // A quote in the id is written into the associator query as a literal's quote.
        {LR"(PCI\VEN_1B21&DEV_1042\4&"Q")", L"Generic UASP Controller", {LR"(SCSI\DISK&VEN_UASP&PROD_Q\10)"}},
        {LR"(PCI\VEN_1283&DEV_8212\4&3)", L"ITE IT8212 ATA RAID Controller",
         {LR"(SCSI\DISK&VEN_ITE&PROD_D\5)", LR"(SCSI\DISK&VEN_ITE&PROD_E\6)"}},
        {LR"(PCI\VEN_1095&DEV_3112\4&4)", L"BUFFALO IFC-PCI2ES", {LR"(SCSI\DISK&VEN_BUF&PROD_F\7)"}},
        {LR"(PCI\VEN_1095&DEV_3132\4&5)", L"BUFFALO IFC-PCIE2SA Serial ATA", {LR"(SCSI\DISK&VEN_BUF&PROD_G\8)"}},
        {LR"(PCI\VEN_10DE&DEV_0267\4&6)", L"NVIDIA nForce RAID Controller", {}},
        {LR"(ROOT\SCSIADAPTER\0000)", L"DVDFab Virtual Drive SCSI Controller", {LR"(SCSI\CDROM&VEN_DVDFAB\9)"}},
    };
    // Every controller and device is added before the first Connect. Devices reach their
    // controller through the SCSI association.
    for (const auto& c : controllers) {
        Controller(L"Win32_SCSIController", c.id, c.name);
        for (const wchar_t* device : c.devices) ScsiDevice(c.id, device);
    }

    const auto services = Connect();
    oculon::ControllerMapText map;
    ASSERT_TRUE(oculon::MapScsiControllers(smart_, *services, map));
    using Ids = std::vector<std::wstring>;
    // Lists keep the order in which controllers and their devices were added. The device of the
    // controller whose id holds quotes is found too, so its escaped query matched.
    EXPECT_EQ(smart_.UaspControllers, (Ids{LR"(SCSI\DISK&VEN_SAMSUNG&PROD_PORTABLE_SSD_T5\3)", LR"(SCSI\DISK&VEN_UASP&PROD_C\4)",
                                           LR"(SCSI\DISK&VEN_UASP&PROD_Q\10)"}));
    EXPECT_EQ(smart_.BlackScsiControllers, (Ids{LR"(SCSI\DISK&VEN_ITE&PROD_D\5)", LR"(SCSI\DISK&VEN_ITE&PROD_E\6)"}));
    EXPECT_EQ(smart_.SiliconImageControllers, (Ids{LR"(SCSI\DISK&VEN_SI&PROD_A\1)", LR"(SCSI\DISK&VEN_SI&PROD_B\2)",
                                                   LR"(SCSI\DISK&VEN_BUF&PROD_F\7)", LR"(SCSI\DISK&VEN_BUF&PROD_G\8)"}));
    EXPECT_EQ(smart_.SiliconImageTypes, (std::vector<std::uint32_t>{3132, 3132, 3112, 3132}));
    // Unlike the IDE phase, the SCSI phase sets this flag from the name alone, with no device
    // behind the controller.
    EXPECT_EQ(smart_.HasNvidiaController, 1);
    EXPECT_EQ(smart_.HasMarvellController, 0);
    // The virtual drive's controller is passed over: no map entry, no associator query.
    EXPECT_EQ(map.Join().find(L"DVDFab"), std::wstring::npos);
    // Queries double backslashes, so the virtual adapter's id is searched for in its escaped form.
    for (const std::wstring& query : Queries()) EXPECT_EQ(query.find(L"ROOT\\\\SCSIADAPTER"), std::wstring::npos);
    EXPECT_EQ(log_.Messages().back(), L"OK:Win32_SCSIController");

    // The extended search lists no black-listed device.
    CAtaSmart searching;
    // With the extended search on, the RAID devices stay off the black list while all three UASP
    // devices are still collected.
    searching.FlagExtendedSearch = 1;
    oculon::ControllerMapText searchingMap;
    ASSERT_TRUE(oculon::MapScsiControllers(searching, *Connect(), searchingMap));
    EXPECT_TRUE(searching.BlackScsiControllers.empty());
    EXPECT_EQ(searching.UaspControllers.size(), 3u);
}

// MapUsbControllers makes one ExternalDisks entry per storage device (the USBSTOR ids here). Each
// entry is named by the device's Name and takes vendor and product ids from the device id read
// just before it on the same controller. With no USB controllers at all, the phase succeeds and
// logs only its OK line.
TEST_F(ControllerMapsTest, UsbStorageDevicesTakeTheIdsOfTheDeviceListedBeforeThem) {
    const auto services = Connect();
    ASSERT_TRUE(oculon::MapUsbControllers(smart_, *services));
    EXPECT_TRUE(smart_.ExternalDisks.empty());
    EXPECT_EQ(log_.Messages(), std::vector<std::wstring>{L"OK:Win32_USBController"});

    Controller(L"Win32_USBController", kUsbController, L"Intel(R) USB Enhanced Host Controller");
    UsbDevice(LR"(USB\ROOT_HUB20\4&2B2F0A9&0)", L"USB Root Hub");
    UsbDevice(LR"(USB\VID_152D&PID_0578\0123456789AB)", L"USB Mass Storage Device");
    UsbDevice(LR"(USB\VID_0BDA&PID_0129\20100201396000000)", L"Realtek USB 2.0 Card Reader");
    UsbDevice(LR"(USBSTOR\DISK&VEN_JMICRON&PROD_TECH&REV_0508\0123456789AB&0)", L"JMicron Tech USB Device");
    // A controller whose first device is a storage device.
    constexpr const wchar_t* kSecond = LR"(PCI\VEN_1022&DEV_149C&SUBSYS_7C561462&REV_00\4&1B0F0B3D&0&0341)";
    Controller(L"Win32_USBController", kSecond, L"AMD USB 3.10 eXtensible Host Controller");
    Device(L"Win32_USBControllerDevice", L"Win32_USBController", kSecond,
           LR"(USBSTOR\DISK&VEN_SANDISK&PROD_EXTREME\AA010&0)", L"SanDisk Extreme USB Device");
    // The card reader's id cannot be read: the storage device pairs with the bridge before it.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::Get, .target = L"DeviceID", .skip = 3});

    // A new CAtaSmart so the earlier call's results do not mix with these. The log is compared
    // from this point on.
    oculon::CAtaSmart smart;
    const std::size_t logStart = log_.Messages().size();
    ASSERT_TRUE(oculon::MapUsbControllers(smart, *Connect()));
    ASSERT_EQ(smart.ExternalDisks.size(), 2u);
    EXPECT_EQ(smart.ExternalDisks[0].EnclosureName, L"JMicron Tech USB Device");
    EXPECT_EQ(smart.ExternalDisks[0].UsbVendorId, 0x152D);
    EXPECT_EQ(smart.ExternalDisks[0].UsbProductId, 0x0578);
    EXPECT_EQ(smart.ExternalDisks[1].EnclosureName, L"SanDisk Extreme USB Device");
    // The device is first on its controller, and the controller's own id has VEN_ and DEV_ but no
    // VID_ or PID_ tokens, so both ids stay 0.
    EXPECT_EQ(smart.ExternalDisks[1].UsbVendorId, 0);
    EXPECT_EQ(smart.ExternalDisks[1].UsbProductId, 0);
    // Each external disk logs its ids as four hex digits with an h suffix, after the phase's OK
    // line.
    const auto log = log_.Messages();
    EXPECT_EQ(std::vector<std::wstring>(log.begin() + static_cast<std::ptrdiff_t>(logStart), log.end()),
              (std::vector<std::wstring>{L"OK:Win32_USBController", L"VID=152Dh, PID=0578h", L"VID=0000h, PID=0000h"}));
}

// A machine of one case whose WMI holds only the objects the case adds; the case's devices are
// added directly, each under an id of its own.
class WmiCaseMachine {
public:
    // Owns its own machine and activation, so each case that builds one starts from an empty
    // store.
    WmiCaseMachine() : active_(machine_) {
        machine_.wmi().SetDerivationEnabled(false);
        platform::WmiInitializeThread();
    }

    void Object(const wchar_t* className, std::vector<std::pair<std::wstring, WmiValue>> properties) {
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, className, std::move(properties)});
    }
    void Controller(const wchar_t* className, const std::wstring& deviceId, const std::wstring& name) {
        Object(className, {{L"DeviceID", WmiValue::Text(deviceId)}, {L"Name", WmiValue::Text(name)}});
    }
    // A device of the controller of `controllerClass`, whose association class is that name
    // with "Device" appended.
    void Device(const wchar_t* controllerClass, const std::wstring& controllerId, const std::wstring& deviceId,
                const std::wstring& name) {
        // Unlike the fixture's Device, this adds the PnP entity every time without looking for an
        // existing one, so each device id is used once per machine.
        Controller(L"Win32_PnPEntity", deviceId, name);
        machine_.wmi().Add(sim::WmiAssociationData{sim::kWmiCimv2, std::wstring(controllerClass) + L"Device",
                                                   controllerClass, controllerId, L"Win32_PnPEntity", deviceId});
    }

private:
    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

// The vendor and product pairs of the external disks, in discovery order, so whole lists can be
// compared.
std::vector<std::pair<int, int>> ExternalDiskIds(const CAtaSmart& smart) {
    std::vector<std::pair<int, int>> ids;
    for (const auto& disk : smart.ExternalDisks) ids.emplace_back(disk.UsbVendorId, disk.UsbProductId);
    return ids;
}

// Whatever the device listed before a storage device is, its id is the one the storage device
// reads its ids from: a hub, or another storage device, as well as a bridge.
TEST(ControllerMapsCaseTest, EveryDeviceOfAUsbControllerBecomesThePreviousDevice) {
    // Each case lists one USB controller's devices and the id pairs expected for its storage
    // devices only. controllerId defaults to kUsbController.
    struct Case {
        const char* name;
        std::vector<const wchar_t*> devices;  // in the order WMI lists them
        std::vector<std::pair<int, int>> storageIds;
        const wchar_t* controllerId = kUsbController;
    };
    // In the second case the second disk reads the first disk's id, which has no tokens, and gets
    // 0/0. In the last case the storage device comes first, so the controller's own id is the one
    // read before it, and its tokens give 1B21/1042.
    const Case cases[] = {
        {"a hub between the bridge and its disk",
         {LR"(USB\VID_152D&PID_0578\0001)", LR"(USB\ROOT_HUB30\4&2B2F0A9&0&0)", LR"(USBSTOR\DISK&VEN_A&PROD_B\0001&0)"},
         {{0, 0}}},
        {"a disk after another disk",
         {LR"(USB\VID_174C&PID_55AA\0002)", LR"(USBSTOR\DISK&VEN_C&PROD_D\0002&0)", LR"(USBSTOR\DISK&VEN_C&PROD_D\0002&1)"},
         {{0x174C, 0x55AA}, {0, 0}}},
        {"the later of two bridges",
         {LR"(USB\VID_152D&PID_0578\0003)", LR"(USB\VID_0BDA&PID_9210\0003)", LR"(USBSTOR\DISK&VEN_E&PROD_F\0003&0)"},
         {{0x0BDA, 0x9210}}},
        {"the first device of a controller whose own id has the tokens", {LR"(USBSTOR\DISK&VEN_G&PROD_H\0004&0)"},
         {{0x1B21, 0x1042}}, LR"(PCI\VID_1B21&PID_1042\4&0004)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine per case, made active for that iteration, keeps the cases apart.
        WmiCaseMachine machine;
        machine.Controller(L"Win32_USBController", c.controllerId, L"USB Host Controller");
        for (const wchar_t* device : c.devices) machine.Device(L"Win32_USBController", c.controllerId, device, L"USB Device");
        CAtaSmart smart;
        ASSERT_TRUE(oculon::MapUsbControllers(smart, *Connect()));
        EXPECT_EQ(ExternalDiskIds(smart), c.storageIds);
    }
}

// The driver query and the IDE and SCSI maps read at most 256 objects of each enumeration, the
// devices of a controller included; the USB map reads them all. Each limit shows by the object
// just inside it and the one just beyond it.
TEST(ControllerMapsCaseTest, EachQueryReadsAtMost256ObjectsTheUsbMapEveryOne) {
    // Each case builds kLimit + 1 objects, so object kLimit is the last one read and kLimit + 1
    // the first one dropped. The check looks for an effect of each.
    constexpr int kLimit = 256;
    const auto numbered = [](const std::wstring& prefix, int n) { return prefix + std::to_wstring(n); };
    // Controllers 1 to `count` of the class, named by `nameOf`; controller n has `devicesOf(n)`
    // devices.
    const auto controllers = [&](WmiCaseMachine& machine, const wchar_t* className, int count, auto nameOf,
                                 auto devicesOf) {
        for (int n = 1; n <= count; ++n) {
            // Ids embed the class and number, for example
            // "PCI\VEN_8086&DEV_2820\Win32_IDEController&3" for IDE controller 3. Ids therefore
            // differ across classes and controllers.
            const std::wstring id = numbered(std::wstring(L"PCI\\VEN_8086&DEV_2820\\") + className + L"&", n);
            machine.Controller(className, id, nameOf(n));
            for (int d = 1; d <= devicesOf(n); ++d) {
                // Device ids are "DEVICE\n&d" and names "Device d", so the name alone shows which
                // device reached the map.
                machine.Device(className, id, numbered(L"DEVICE\\" + std::to_wstring(n) + L"&", d), numbered(L"Device ", d));
            }
        }
    };
    // A JMicron bridge and the disk behind it, last on USB controller n.
    const auto bridgeAndDiskOnUsbController = [&](WmiCaseMachine& machine, int n) {
        // Rebuilds the id of USB controller n exactly as the controllers lambda makes it, so the
        // pair joins an existing controller after any devices it already has.
        const std::wstring id = numbered(L"PCI\\VEN_8086&DEV_2820\\Win32_USBController&", n);
        machine.Device(L"Win32_USBController", id, LR"(USB\VID_152D&PID_0578\1)", L"Bridge");
        machine.Device(L"Win32_USBController", id, LR"(USBSTOR\DISK&VEN_X\1&0)", L"Disk");
    };
    const auto none = [](int) { return 0; };
    // Gives one device each to controllers kLimit and kLimit + 1 only, so whether those
    // controllers were read shows through their devices.
    const auto lastTwo = [](int n) { return n >= kLimit ? 1 : 0; };
    // Builds a name function: controller kLimit gets inside, controller kLimit + 1 gets beyond,
    // and every earlier one gets other.
    const auto atTheEnd = [&](const wchar_t* inside, const wchar_t* beyond, const wchar_t* other) {
        return [=](int n) { return std::wstring(n == kLimit ? inside : n > kLimit ? beyond : other); };
    };

    struct Case {
        const char* name;
        std::function<void(WmiCaseMachine&)> build;
        std::function<void(const CAtaSmart&, int amdRaidDriverVersion)> check;
    };
    const Case cases[] = {
        {"drivers",
         [&](WmiCaseMachine& machine) {
             for (int n = 1; n <= kLimit + 1; ++n) {
                 // Only drivers 256 and 257 match the RAID name, with 9.1 and 9.3. Since the last
                 // match wins, 91 shows the 256th was the last driver read, while 93 would mean
                 // the 257th was read.
                 const wchar_t* version = n == kLimit ? L"9.1.0.1" : n > kLimit ? L"9.3.0.1" : L"10.0.19041.1";
                 machine.Object(L"Win32_PnPSignedDriver", {{L"DeviceName", WmiValue::Text(n < kLimit ? L"AHCI" : L"AMD-RAID")},
                                                           {L"DriverVersion", WmiValue::Text(version)}});
             }
         },
         [](const CAtaSmart&, int version) { EXPECT_EQ(version, 91); }},
        {"IDE controllers",
         [&](WmiCaseMachine& machine) {
             controllers(machine, L"Win32_IDEController", kLimit + 1,
                         atTheEnd(L"Marvell 91xx SATA 6G Controller", L"NVIDIA nForce Serial ATA Controller", L"IDE"),
                         lastTwo);
         },
         [](const CAtaSmart& smart, int) {
             // Controller 256 carries the name for HasMarvellController and 257 the name for
             // HasNvidiaController, each with a device. Marvell set and NVIDIA clear shows the
             // 257th was never read.
             EXPECT_EQ(smart.HasMarvellController, 1);
             EXPECT_EQ(smart.HasNvidiaController, 0);
         }},
        {"devices of an IDE controller",
         [&](WmiCaseMachine& machine) {
             // One IDE controller with 257 devices. The map is expected to show device 256 and not
             // device 257.
             controllers(machine, L"Win32_IDEController", 1, [](int) { return L"IDE"; }, [](int) { return kLimit + 1; });
         },
         [&](const CAtaSmart& smart, int) {
             EXPECT_NE(smart.ControllerMap.find(L"   - Device 256\r\n"), std::wstring::npos);
             EXPECT_EQ(smart.ControllerMap.find(L"   - Device 257\r\n"), std::wstring::npos);
         }},
        {"SCSI controllers",
         [&](WmiCaseMachine& machine) {
             // Names "UAS 256" and "UAS 257" would each put their one device into the UASP list if
             // read.
             controllers(machine, L"Win32_SCSIController", kLimit + 1, atTheEnd(L"UAS 256", L"UAS 257", L"SCSI"), lastTwo);
         },
         [](const CAtaSmart& smart, int) {
             EXPECT_EQ(smart.UaspControllers, std::vector<std::wstring>{L"DEVICE\\256&1"});
         }},
        {"devices of a SCSI controller",
         [&](WmiCaseMachine& machine) {
             controllers(machine, L"Win32_SCSIController", 1, [](int) { return L"UAS"; }, [](int) { return kLimit + 1; });
         },
         [&](const CAtaSmart& smart, int) {
             // All 257 devices of the single UAS controller would land in the list if read.
             // Exactly 256, ending with the 256th, shows the limit.
             ASSERT_EQ(smart.UaspControllers.size(), static_cast<std::size_t>(kLimit));
             EXPECT_EQ(smart.UaspControllers.back(), L"DEVICE\\1&256");
         }},
        {"USB controllers",
         [&](WmiCaseMachine& machine) {
             // 257 USB controllers with no devices of their own, with the bridge and disk on the
             // 257th. Finding the disk's ids shows the USB map reads past 256 controllers.
             controllers(machine, L"Win32_USBController", kLimit + 1, [](int) { return L"USB"; }, none);
             bridgeAndDiskOnUsbController(machine, kLimit + 1);
         },
         [](const CAtaSmart& smart, int) {
             EXPECT_EQ(ExternalDiskIds(smart), (std::vector<std::pair<int, int>>{{0x152D, 0x0578}}));
         }},
        {"devices of a USB controller",
         [&](WmiCaseMachine& machine) {
             // 256 devices come before the bridge and disk, so the pair sits at positions 257 and
             // 258.
             controllers(machine, L"Win32_USBController", 1, [](int) { return L"USB"; }, [](int) { return kLimit; });
             bridgeAndDiskOnUsbController(machine, 1);
         },
         [](const CAtaSmart& smart, int) {
             EXPECT_EQ(ExternalDiskIds(smart), (std::vector<std::pair<int, int>>{{0x152D, 0x0578}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmiCaseMachine machine;
        c.build(machine);
        CAtaSmart smart;
        int amdRaidDriverVersion = 0;
        // MapControllers runs every phase and also returns the RAID driver version that the checks
        // use.
        ASSERT_TRUE(oculon::MapControllers(smart, *Connect(), amdRaidDriverVersion));
        c.check(smart, amdRaidDriverVersion);
    }
}

// One machine holds a RAID driver, an IDE channel with a disk, a UAS and a RAID SCSI controller
// each with a disk, and a USB controller with a bridge and its disk. Each row injects one fault. A
// failing top-level query makes MapControllers return false and leaves later phases unrun. A
// failing associator query loses only that controller's devices. A throw logs EX: for its own
// phase while later phases still run.
TEST_F(ControllerMapsTest, AFailedTopLevelQueryEndsThePhasesAndAnExceptionOnlyItsOwn) {
    Add(L"Win32_PnPSignedDriver", {{L"DeviceName", WmiValue::Text(L"AMD-RAID Bottom Device")},
                                   {L"DriverVersion", WmiValue::Text(L"9.2.0.120")}});
    Controller(L"Win32_IDEController", kIdeChannel0, L"ATA Channel 0");
    IdeDevice(kIdeChannel0, kIdeDisk, L"ST3500418AS");
    constexpr const wchar_t* kUas = LR"(USB\VID_174C&PID_55AA\0001)";
    constexpr const wchar_t* kRaid = LR"(PCI\VEN_8086&DEV_2822\3&1)";
    Controller(L"Win32_SCSIController", kUas, L"USB Attached SCSI (UAS) Mass Storage Device");
    ScsiDevice(kUas, LR"(SCSI\DISK&VEN_SAMSUNG&PROD_T5\1)");
    Controller(L"Win32_SCSIController", kRaid, L"Intel(R) SATA RAID Controller");
    ScsiDevice(kRaid, LR"(SCSI\DISK&VEN_WDC&PROD_WD10\2)");
    Controller(L"Win32_USBController", kUsbController, L"USB Host Controller");
    UsbDevice(LR"(USB\VID_152D&PID_0578\01)", L"USB Mass Storage Device");
    UsbDevice(LR"(USBSTOR\DISK&VEN_JMICRON\01&0)", L"JMicron Tech USB Device");

    // Expected query texts, used as fault targets. The associator texts double every backslash of
    // the controller id.
    const std::wstring drivers = L"select DeviceName, DriverVersion from Win32_PnPSignedDriver";
    const std::wstring ide = L"select Name, DeviceID from Win32_IDEController";
    const std::wstring scsi = L"select Name, DeviceID from Win32_SCSIController";
    const std::wstring usb = L"select Name, DeviceID from Win32_USBController";
    const std::wstring ideDevices =
        LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0"} WHERE AssocClass = Win32_IDEControllerDevice)";
    const std::wstring uasDevices =
        LR"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="USB\\VID_174C&PID_55AA\\0001"} WHERE AssocClass = Win32_SCSIControllerDevice)";
    const std::wstring raidDevices =
        LR"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="PCI\\VEN_8086&DEV_2822\\3&1"} WHERE AssocClass = Win32_SCSIControllerDevice)";
    const std::wstring usbDevices =
        LR"(ASSOCIATORS OF {Win32_USBController.DeviceID="PCI\\VEN_8086&DEV_1E2D&SUBSYS_1E2D8086&REV_04\\3&11583659&0&D0"} WHERE AssocClass = Win32_USBControllerDevice)";

    using Call = WmiFault::Call;
    constexpr auto kFail = WmiFault::Effect::Fail;
    constexpr auto kThrow = WmiFault::Effect::Throw;
    struct Case {
        const char* name;
        WmiFault fault;
        bool goesOn;                // MapControllers' result
        const wchar_t* exception;  // the phase's "EX:" line, if any
        bool mapLogged;
        std::size_t uasDevices;
        std::size_t externalDisks;
        int amdRaidDriverVersion;
    };
    // The first row's fault targets a query that is never sent, which gives the baseline: one UAS
    // device, one external disk and version 92. When only the USB query fails, the map is still
    // logged.
    const Case cases[] = {
        {"nothing fails", {.call = Call::ExecQuery, .target = L"no such query"}, true, nullptr, true, 1, 1, 92},
        {"the driver query fails", {.call = Call::ExecQuery, .target = drivers, .effect = kFail}, false, nullptr, false, 0, 0, 0},
        {"the IDE query fails", {.call = Call::ExecQuery, .target = ide, .effect = kFail}, false, nullptr, false, 0, 0, 92},
        {"the SCSI query fails", {.call = Call::ExecQuery, .target = scsi, .effect = kFail}, false, nullptr, false, 0, 0, 92},
        {"the USB query fails", {.call = Call::ExecQuery, .target = usb, .effect = kFail}, false, nullptr, true, 1, 0, 92},
        {"an associator query fails", {.call = Call::ExecQuery, .target = uasDevices, .effect = kFail}, true, nullptr, true, 0, 1, 92},
        {"the driver query throws", {.call = Call::ExecQuery, .target = drivers, .effect = kThrow}, true,
         L"EX:Win32_PnPSignedDriver", true, 1, 1, 0},
        {"a driver's property throws", {.call = Call::Get, .target = L"DriverVersion", .effect = kThrow}, true,
         L"EX:Win32_PnPSignedDriver", true, 1, 1, 0},
        {"the IDE query throws", {.call = Call::ExecQuery, .target = ide, .effect = kThrow}, true,
         L"EX:Win32_IDEController", true, 1, 1, 92},
        {"an IDE associator query throws", {.call = Call::ExecQuery, .target = ideDevices, .effect = kThrow}, true,
         L"EX:Win32_IDEController", true, 1, 1, 92},
        {"the SCSI query throws", {.call = Call::ExecQuery, .target = scsi, .effect = kThrow}, true,
         L"EX:Win32_SCSIController", true, 0, 1, 92},
        {"the second SCSI controller's associator query throws: the first's device stays",
         {.call = Call::ExecQuery, .target = raidDevices, .effect = kThrow}, true, L"EX:Win32_SCSIController", true,
         1, 1, 92},
        {"the SCSI enumeration throws after a controller",
         {.call = Call::Next, .target = scsi, .skip = 1, .effect = kThrow}, true, L"EX:Win32_SCSIController", true, 1,
         1, 92},
        {"the USB query throws", {.call = Call::ExecQuery, .target = usb, .effect = kThrow}, true,
         L"EX:Win32_USBController", true, 1, 0, 92},
        {"the USB device enumeration throws after the bridge",
         {.call = Call::Next, .target = usbDevices, .skip = 1, .effect = kThrow}, true, L"EX:Win32_USBController",
         true, 1, 0, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared before each injection, so only this row's fault is active.
        machine_.wmiFaults().Clear();
        machine_.wmiFaults().Inject(c.fault);
        // The log is compared from this point, so earlier rows' lines do not count.
        const std::size_t logStart = log_.Messages().size();
        CAtaSmart smart;
        int amdRaidDriverVersion = 0;
        EXPECT_EQ(oculon::MapControllers(smart, *Connect(), amdRaidDriverVersion), c.goesOn);
        const auto all = log_.Messages();
        const std::vector<std::wstring> log(all.begin() + static_cast<std::ptrdiff_t>(logStart), all.end());
        const auto has = [&](std::wstring_view prefix) {
            return std::any_of(log.begin(), log.end(), [&](const std::wstring& line) { return line.starts_with(prefix); });
        };
        // A row may log an EX: line only when it expects one, and then the line must name the
        // expected class.
        EXPECT_EQ(has(L"EX:"), c.exception != nullptr);
        if (c.exception != nullptr) {
            EXPECT_TRUE(has(c.exception));
        }
        EXPECT_EQ(has(L"--ControllerMap--\n"), c.mapLogged);
        EXPECT_EQ(smart.UaspControllers.size(), c.uasDevices);
        EXPECT_EQ(smart.ExternalDisks.size(), c.externalDisks);
        EXPECT_EQ(amdRaidDriverVersion, c.amdRaidDriverVersion);
    }

    // The map of the controllers, IDE before SCSI, as logged.
    machine_.wmiFaults().Clear();
    // With no faults, smart_ receives the full map. IDE entries come before SCSI ones, each
    // controller with devices is marked +, and no USB entry appears.
    int amdRaidDriverVersion = 0;
    ASSERT_TRUE(oculon::MapControllers(smart_, *Connect(), amdRaidDriverVersion));
    const std::wstring map =
        L" + ATA Channel 0 (0) [ATA]\r\n   - ST3500418AS\r\n"
        L" + USB Attached SCSI (UAS) Mass Storage Device [SCSI]\r\n   - Disk\r\n"
        L" + Intel(R) SATA RAID Controller [SCSI]\r\n   - Disk\r\n";
    EXPECT_EQ(smart_.ControllerMap, map);
    // In the log, the map follows a " --ControllerMap--" header, its \r\n line ends become \n, and
    // the entry ends with an empty line.
    const auto lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::wstring& line) {
        return line.ends_with(L" --ControllerMap--\n + ATA Channel 0 (0) [ATA]\n   - ST3500418AS\n"
                              L" + USB Attached SCSI (UAS) Mass Storage Device [SCSI]\n   - Disk\n"
                              L" + Intel(R) SATA RAID Controller [SCSI]\n   - Disk\n\n");
    }));
}

}  // namespace
