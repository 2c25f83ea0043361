// The machine's WMI: the query shapes the engine sends answer the right objects, every other
// shape is refused as Windows refuses a bad query, and each fault knob does what it says.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/wmi.h"
#include "sim/machine.h"

namespace {

using namespace platform;
using sim::WmiFault;

// Every query uses forward-only, return-immediately flags, and the trace test compares ExecQuery's
// recorded flags with these. kWait is the time-out passed to each Next in milliseconds; the
// stalled-enumerator test expects the virtual clock to move by exactly this much.
constexpr LONG kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;
constexpr LONG kWait = 10000;

// These PnP IDs are keys in both objects and associations. Queries that put them between double
// quotes must write each backslash as \\; the refused list shows that single backslashes there are
// rejected.
constexpr const wchar_t* kDiskPnpId = LR"(SCSI\DISK&VEN_SAMSUNG&PROD_SSD_860\4&1A2B3C&0&000000)";
constexpr const wchar_t* kIdeChannel = LR"(PCIIDE\IDECHANNEL\4&2617AEAE&0&0)";
constexpr const wchar_t* kIdeDisk = LR"(IDE\DISKST3500418AS\5&1C2D&0&0.0.0)";
constexpr const wchar_t* kScsiController = LR"(PCI\VEN_8086&DEV_2822&SUBSYS_2822103C&REV_05\3&11583659&0&FA)";
constexpr const wchar_t* kUsbController = LR"(PCI\VEN_8086&DEV_1E2D&SUBSYS_1E2D8086&REV_04\3&11583659&0&D0)";
constexpr const wchar_t* kUsbBridge = LR"(USB\VID_152D&PID_0578\000000000000)";
constexpr const wchar_t* kUsbDisk = LR"(USBSTOR\DISK&VEN_JMICRON&PROD_TECH&REV_0508\000000000000&0)";

// Builds one object record in the given namespace, with its properties kept in the order given.
sim::WmiObjectData Object(const wchar_t* nameSpace, const wchar_t* className,
                          std::vector<std::pair<std::wstring, WmiValue>> properties) {
    return {nameSpace, className, std::move(properties)};
}

// Association records always go in root\cimv2. Each one links the object of antecedentClass whose
// key equals antecedentKey to the object of dependentClass whose key equals dependentKey.
sim::WmiAssociationData Association(const wchar_t* assocClass, const wchar_t* antecedentClass,
                                    const wchar_t* antecedentKey, const wchar_t* dependentClass,
                                    const wchar_t* dependentKey) {
    return {sim::kWmiCimv2, assocClass, antecedentClass, antecedentKey, dependentClass, dependentKey};
}

// A machine with a disk on a SCSI controller, one on an IDE channel, one behind a USB bridge,
// their drivers and the failure-prediction data of the first.
void AddStorage(sim::WmiRepository& wmi) {
    using V = WmiValue;
    // Each disk adds three records: the Win32_DiskDrive, a Win32_PnPEntity keyed by the drive's
    // PNPDeviceID, and a Win32_PnPDevice association between them. ASSOCIATORS OF a drive with
    // ResultClass=Win32_PnPEntity follows that association. Size is stored as text, and the
    // properties test reads it back with Text.
    const auto disk = [&](const wchar_t* deviceId, const wchar_t* model, const wchar_t* pnpId, std::int64_t index) {
        wmi.Add(Object(sim::kWmiCimv2, L"Win32_DiskDrive",
                       {{L"DeviceID", V::Text(deviceId)}, {L"Index", V::Integer(VT_I4, index)},
                        {L"Model", V::Text(model)}, {L"PNPDeviceID", V::Text(pnpId)},
                        {L"Size", V::Text(L"500105249280")}, {L"SCSIPort", V::Integer(VT_I4, 0)}}));
        wmi.Add(Object(sim::kWmiCimv2, L"Win32_PnPEntity", {{L"DeviceID", V::Text(pnpId)}, {L"Name", V::Text(model)}}));
        wmi.Add(Association(L"Win32_PnPDevice", L"Win32_PnPEntity", pnpId, L"Win32_DiskDrive", deviceId));
    };
    // Drive 0 (Index 0) is the SCSI disk and drive 1 (Index 1) is the IDE disk; the USB disk
    // exists only as a PnP entity, so SELECT * FROM Win32_DiskDrive returns exactly these two.
    disk(LR"(\\.\PHYSICALDRIVE0)", L"Samsung SSD 860 EVO 500GB", kDiskPnpId, 0);
    disk(LR"(\\.\PHYSICALDRIVE1)", L"ST3500418AS", kIdeDisk, 1);

    const auto controller = [&](const wchar_t* className, const wchar_t* deviceId, const wchar_t* name) {
        wmi.Add(Object(sim::kWmiCimv2, className, {{L"DeviceID", V::Text(deviceId)}, {L"Name", V::Text(name)}}));
    };
    controller(L"Win32_IDEController", kIdeChannel, L"ATA Channel 0");
    controller(L"Win32_SCSIController", kScsiController, L"Intel(R) Desktop/Workstation/Server Express Chipset SATA RAID Controller");
    controller(L"Win32_USBController", kUsbController, L"Intel(R) 7 Series/C216 Chipset Family USB Enhanced Host Controller");
    wmi.Add(Object(sim::kWmiCimv2, L"Win32_PnPEntity", {{L"DeviceID", V::Text(kUsbBridge)}, {L"Name", V::Text(L"USB Mass Storage Device")}}));
    wmi.Add(Object(sim::kWmiCimv2, L"Win32_PnPEntity", {{L"DeviceID", V::Text(kUsbDisk)}, {L"Name", V::Text(L"JMicron Tech USB Device")}}));
    // The USB controller gets two associations, bridge first and then disk, and its ASSOCIATORS
    // query expects them in that insertion order.
    wmi.Add(Association(L"Win32_IDEControllerDevice", L"Win32_IDEController", kIdeChannel, L"Win32_PnPEntity", kIdeDisk));
    wmi.Add(Association(L"Win32_SCSIControllerDevice", L"Win32_SCSIController", kScsiController, L"Win32_PnPEntity", kDiskPnpId));
    wmi.Add(Association(L"Win32_USBControllerDevice", L"Win32_USBController", kUsbController, L"Win32_PnPEntity", kUsbBridge));
    wmi.Add(Association(L"Win32_USBControllerDevice", L"Win32_USBController", kUsbController, L"Win32_PnPEntity", kUsbDisk));

    // Both driver records share the SCSI controller's DeviceID. The driver query expects the two
    // versions in the order added.
    const auto driver = [&](const wchar_t* deviceName, const wchar_t* version) {
        wmi.Add(Object(sim::kWmiCimv2, L"Win32_PnPSignedDriver",
                       {{L"DeviceID", V::Text(kScsiController)}, {L"DeviceName", V::Text(deviceName)},
                        {L"DriverVersion", V::Text(version)}}));
    };
    driver(L"AMD-RAID Bottom Device", L"9.2.0.120");
    driver(L"Standard SATA AHCI Controller", L"10.0.19041.1");

    // Both failure-prediction classes live in root\wmi under one instance name and share the same
    // 512-byte block filled with 0x10.
    const std::vector<std::uint8_t> block(512, 0x10);
    for (const wchar_t* className : {L"MSStorageDriver_FailurePredictData", L"MSStorageDriver_FailurePredictThresholds"}) {
        wmi.Add(Object(sim::kWmiRootWmi, className,
                       {{L"InstanceName", V::Text(LR"(SCSI\Disk&Ven_Samsung&Prod_SSD_860\4&1a2b3c&0&000000_0)")},
                        {L"VendorSpecific", V::ByteArray(block)}}));
    }
}

// The result starts as E_FAIL, so a failed Connect inside Run returns a failure with no objects
// rather than a success.
struct Answer {
    HRESULT result = E_FAIL;
    std::vector<std::unique_ptr<WmiObject>> objects;
};

class WmiTest : public ::testing::Test {
protected:
    // The machine is active before WmiInitializeThread runs, so this first call is traced; the COM
    // test counts it as the first CoInitializeSecurity.
    WmiTest() : active_(machine_) {
        WmiInitializeThread();
        AddStorage(machine_.wmi());
    }

    // The three steps run in order, and the first failure returns nullptr; the fault test uses
    // this to check each step alone. The namespace is prefixed with \\.\, which is how the
    // ConnectServer trace records it.
    std::unique_ptr<WmiServices> Connect(const std::wstring& nameSpace = sim::kWmiCimv2) {
        std::unique_ptr<WmiLocator> locator;
        std::unique_ptr<WmiServices> services;
        if (FAILED(CreateWmiLocator(locator))) return nullptr;
        if (FAILED(locator->ConnectServer(L"\\\\.\\" + nameSpace, WBEM_FLAG_CONNECT_USE_MAX_WAIT, services))) return nullptr;
        if (FAILED(services->SetProxyBlanket())) return nullptr;
        return services;
    }

    // Every object of the query, or its failure.
    Answer Run(std::wstring_view query, const std::wstring& nameSpace = sim::kWmiCimv2, std::wstring_view language = L"WQL") {
        Answer answer;
        const auto services = Connect(nameSpace);
        if (!services) return answer;
        std::unique_ptr<WmiEnumerator> enumerator;
        answer.result = services->ExecQuery(language, query, kQueryFlags, enumerator);
        if (FAILED(answer.result)) {
            EXPECT_EQ(enumerator, nullptr);
            return answer;
        }
        for (;;) {
            std::unique_ptr<WmiObject> object;
            DWORD returned = 0;
            const HRESULT next = enumerator->Next(kWait, object, returned);
            if (next != WBEM_S_NO_ERROR) {
                EXPECT_EQ(next, WBEM_S_FALSE);
                EXPECT_EQ(returned, 0u);
                break;
            }
            answer.objects.push_back(std::move(object));
        }
        return answer;
    }

    static std::wstring Text(const WmiObject& object, std::wstring_view property) {
        WmiValue value;
        // Returns "(none)" when the read fails or the value is not text, so a missing, null or
        // mistyped property all show up the same way in expectations.
        return object.Get(property, value) == WBEM_S_NO_ERROR && value.IsText() ? value.text : L"(none)";
    }
    static std::vector<std::wstring> Texts(const Answer& answer, std::wstring_view property) {
        std::vector<std::wstring> texts;
        for (const auto& object : answer.objects) texts.push_back(Text(*object, property));
        return texts;
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

TEST_F(WmiTest, EveryShapeTheEngineSendsAnswersItsObjects) {
    struct Case {
        const wchar_t* nameSpace;
        const wchar_t* query;
        const wchar_t* property;
        std::vector<std::wstring> expected;
    };
    // Property names here are matched against stored names without regard to case. The last case
    // shows that an unknown object path is a success with no objects, not an error.
    const Case cases[] = {
        {sim::kWmiCimv2, L"select DeviceName, DriverVersion from Win32_PnPSignedDriver", L"DriverVersion",
         {L"9.2.0.120", L"10.0.19041.1"}},
        {sim::kWmiCimv2, L"select Name, DeviceID from Win32_IDEController", L"DeviceID", {kIdeChannel}},
        {sim::kWmiCimv2, L"select Name, DeviceID from Win32_SCSIController", L"DeviceID", {kScsiController}},
        {sim::kWmiCimv2, L"select Name, DeviceID from Win32_USBController", L"DeviceID", {kUsbController}},
        {sim::kWmiCimv2,
         LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0"} WHERE AssocClass = Win32_IDEControllerDevice)",
         L"DeviceID", {kIdeDisk}},
        {sim::kWmiCimv2,
         LR"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="PCI\\VEN_8086&DEV_2822&SUBSYS_2822103C&REV_05\\3&11583659&0&FA"} WHERE AssocClass = Win32_SCSIControllerDevice)",
         L"DeviceID", {kDiskPnpId}},
        {sim::kWmiCimv2,
         LR"(ASSOCIATORS OF {Win32_USBController.DeviceID="PCI\\VEN_8086&DEV_1E2D&SUBSYS_1E2D8086&REV_04\\3&11583659&0&D0"} WHERE AssocClass = Win32_USBControllerDevice)",
         L"DeviceID", {kUsbBridge, kUsbDisk}},
        {sim::kWmiCimv2, L"SELECT * FROM Win32_DiskDrive", L"DeviceID", {LR"(\\.\PHYSICALDRIVE0)", LR"(\\.\PHYSICALDRIVE1)"}},
        // Keys compare without regard to case: the drive's DeviceID is upper case.
        {sim::kWmiCimv2, LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PhysicalDrive0'} WHERE ResultClass=Win32_PnPEntity)",
         L"DeviceID", {kDiskPnpId}},
        {sim::kWmiCimv2,
         LR"(ASSOCIATORS OF {Win32_PnPEntity.DeviceID='SCSI\DISK&VEN_SAMSUNG&PROD_SSD_860\4&1A2B3C&0&000000'} WHERE AssocClass=Win32_SCSIControllerDevice)",
         L"DeviceID", {kScsiController}},
        // Keywords and names too.
        {sim::kWmiCimv2, LR"(associators of {win32_diskdrive.deviceid='\\.\physicaldrive1'} where resultclass = WIN32_PNPENTITY)",
         L"DeviceID", {kIdeDisk}},
        {sim::kWmiRootWmi, L"SELECT * FROM MSStorageDriver_FailurePredictData", L"InstanceName",
         {LR"(SCSI\Disk&Ven_Samsung&Prod_SSD_860\4&1a2b3c&0&000000_0)"}},
        {sim::kWmiRootWmi, L"SELECT * FROM MSStorageDriver_FailurePredictThresholds", L"InstanceName",
         {LR"(SCSI\Disk&Ven_Samsung&Prod_SSD_860\4&1a2b3c&0&000000_0)"}},
        // An object that is not there has no associators.
        {sim::kWmiCimv2, LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PhysicalDrive-1'} WHERE ResultClass=Win32_PnPEntity)",
         L"DeviceID", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.query));
        const Answer answer = Run(c.query, c.nameSpace);
        EXPECT_EQ(answer.result, WBEM_S_NO_ERROR);
        EXPECT_EQ(Texts(answer, c.property), c.expected);
    }
}

// Get matches names without regard to case ("name"). A property left out of the select list gives
// WBEM_E_NOT_FOUND and resets the value to VT_EMPTY, even though it held a stale string before the
// call.
TEST_F(WmiTest, ASelectListHoldsOnlyTheNamedProperties) {
    const Answer answer = Run(L"select Name, DeviceID from Win32_SCSIController");
    ASSERT_EQ(answer.objects.size(), 1u);
    EXPECT_EQ(Text(*answer.objects[0], L"name"), L"Intel(R) Desktop/Workstation/Server Express Chipset SATA RAID Controller");
    const Answer drivers = Run(L"select DeviceName, DriverVersion from Win32_PnPSignedDriver");
    ASSERT_FALSE(drivers.objects.empty());
    WmiValue value{VT_BSTR, L"stale"};
    EXPECT_EQ(drivers.objects[0]->Get(L"DeviceID", value), WBEM_E_NOT_FOUND);
    EXPECT_EQ(value.type, VT_EMPTY);

    const Answer all = Run(L"SELECT * FROM Win32_DiskDrive");
    ASSERT_FALSE(all.objects.empty());
    // SELECT * keeps each stored property with its own type: Index comes back as VT_I4 holding 0
    // for drive 0.
    ASSERT_EQ(all.objects[0]->Get(L"Index", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(value.type, VT_I4);
    EXPECT_EQ(value.integer, 0);
    EXPECT_EQ(all.objects[0]->Get(L"NoSuchProperty", value), WBEM_E_NOT_FOUND);
}

TEST_F(WmiTest, OtherShapesAreRefusedAsBadQueries) {
    // Only bare SELECT lists and ASSOCIATORS OF with exactly one AssocClass or ResultClass clause
    // are accepted; a WHERE on SELECT, missing or extra tokens and commas, glued keywords, DELETE,
    // REFERENCES OF, spaces inside the braces, and a namespace inside the object path are all
    // refused.
    const wchar_t* const refused[] = {
        L"SELECT * FROM Win32_DiskDrive WHERE Index = 0",
        L"SELECT * FROM",
        L"SELECT Model, FROM Win32_DiskDrive",
        L"SELECT Model Size FROM Win32_DiskDrive",
        L"SELECT * FROM Win32_DiskDrive junk",
        L"SELECT * FROMWin32_DiskDrive",
        L"SELECTDeviceID FROM Win32_DiskDrive",
        L"DELETE FROM Win32_DiskDrive",
        LR"(REFERENCES OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'})",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'})",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'} WHERE ResultRole = Dependent)",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'} WHERE AssocClass = Win32_PnPDevice ResultClass = Win32_PnPEntity)",
        LR"(ASSOCIATORS OF { Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0' } WHERE ResultClass = Win32_PnPEntity)",
        LR"(ASSOCIATORS OF {\\.\root\cimv2:Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0'} WHERE ResultClass = Win32_PnPEntity)",
        // An unescaped backslash between double quotes.
        LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\IDECHANNEL\4&2617AEAE&0&0"} WHERE AssocClass = Win32_IDEControllerDevice)",
        // A key that ends in an escaped quote is never closed.
        LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\\IDECHANNEL\"} WHERE AssocClass = Win32_IDEControllerDevice)",
        // Quotes that do not pair, or none.
        LR"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0'} WHERE AssocClass = Win32_IDEControllerDevice)",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0"} WHERE ResultClass=Win32_PnPEntity)",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PHYSICALDRIVE0} WHERE ResultClass=Win32_PnPEntity)",
        LR"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID=\\.\PHYSICALDRIVE0} WHERE ResultClass=Win32_PnPEntity)",
        L"",
    };
    for (const wchar_t* query : refused) {
        SCOPED_TRACE(WideToUtf8(query));
        EXPECT_EQ(Run(query).result, WBEM_E_INVALID_QUERY);
    }
    // Other failures have their own codes: a language other than WQL, an unknown class, and a
    // root\wmi class asked for in root\cimv2.
    EXPECT_EQ(Run(L"SELECT * FROM Win32_DiskDrive", sim::kWmiCimv2, L"SQL").result, WBEM_E_INVALID_QUERY_TYPE);
    EXPECT_EQ(Run(L"SELECT * FROM Win32_NoSuchClass").result, WBEM_E_INVALID_CLASS);
    // Each namespace has its own classes.
    EXPECT_EQ(Run(L"SELECT * FROM MSStorageDriver_FailurePredictData").result, WBEM_E_INVALID_CLASS);
    // A class of Windows' own is there even without objects.
    machine_.wmi().Remove(sim::kWmiCimv2, L"Win32_USBController", L"DeviceID", kUsbController);
    const Answer empty = Run(L"select Name, DeviceID from Win32_USBController");
    EXPECT_EQ(empty.result, WBEM_S_NO_ERROR);
    EXPECT_TRUE(empty.objects.empty());
}

TEST_F(WmiTest, WqlLiteralsReachTheKeyTheyWrite) {
    // By default WqlLiteral escapes double quotes and backslashes and leaves single quotes alone;
    // with a single quote as the delimiter it escapes that quote and backslashes instead.
    EXPECT_EQ(WqlLiteral(LR"(a"b\c'd)"), LR"(a\"b\\c'd)");
    EXPECT_EQ(WqlLiteral(LR"(a"b\c'd)", L'\''), LR"(a"b\\c\'d)");
    // A key containing a double quote and backslashes still finds its association once written
    // through WqlLiteral inside double quotes.
    const std::wstring odd = LR"(ROOT\QUOTED"NAME\0000)";
    machine_.wmi().Add(Object(sim::kWmiCimv2, L"Win32_IDEController", {{L"DeviceID", WmiValue::Text(odd)}}));
    machine_.wmi().Add(Association(L"Win32_IDEControllerDevice", L"Win32_IDEController", odd.c_str(), L"Win32_PnPEntity", kIdeDisk));
    const Answer answer = Run(L"ASSOCIATORS OF {Win32_IDEController.DeviceID=\"" + WqlLiteral(odd) +
                              L"\"} WHERE AssocClass = Win32_IDEControllerDevice");
    EXPECT_EQ(answer.result, WBEM_S_NO_ERROR);
    EXPECT_EQ(Texts(answer, L"DeviceID"), std::vector<std::wstring>{kIdeDisk});
}

TEST_F(WmiTest, NamespacesAndConnectionsAreCheckedAsWindowsChecksThem) {
    std::unique_ptr<WmiLocator> locator;
    ASSERT_EQ(CreateWmiLocator(locator), S_OK);
    std::unique_ptr<WmiServices> services;
    // A failed connection leaves services null. An unknown flag bit is rejected, and a namespace
    // written without a host prefix and in upper case is accepted.
    EXPECT_EQ(locator->ConnectServer(L"\\\\.\\root\\nosuch", 0, services), WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(services, nullptr);
    EXPECT_EQ(locator->ConnectServer(L"\\\\OTHERHOST\\root\\cimv2", 0, services), MakeHresult(0x800706BAu));
    EXPECT_EQ(locator->ConnectServer(L"\\\\.\\root\\cimv2", 0x1000, services), WBEM_E_INVALID_PARAMETER);
    EXPECT_EQ(locator->ConnectServer(L"ROOT\\CIMV2", 0, services), WBEM_S_NO_ERROR);
    ASSERT_NE(services, nullptr);

    // Each step is in the trace as it was asked.
    Run(L"SELECT * FROM Win32_DiskDrive");
    // The ConnectServer trace keeps the full path with the host prefix, while ExecQuery's target
    // is the bare namespace. CoSetProxyBlanket appears once because only Run's Connect calls it;
    // the direct ConnectServer above does not. The three Next calls are two drives plus the final
    // WBEM_S_FALSE.
    const sim::TraceEntry connect = machine_.trace().Calls("ConnectServer").back();
    EXPECT_EQ(connect.target, L"\\\\.\\root\\cimv2");
    EXPECT_EQ(connect.flags, static_cast<DWORD>(WBEM_FLAG_CONNECT_USE_MAX_WAIT));
    const sim::TraceEntry query = machine_.trace().Calls("ExecQuery").back();
    EXPECT_EQ(query.target, L"root\\cimv2");
    EXPECT_EQ(query.text, L"SELECT * FROM Win32_DiskDrive");
    EXPECT_EQ(query.flags, static_cast<DWORD>(kQueryFlags));
    EXPECT_EQ(machine_.trace().Count("CoSetProxyBlanket"), 1u);
    const std::vector<sim::TraceEntry> nexts = machine_.trace().Calls("Next");
    ASSERT_EQ(nexts.size(), 3u);
    EXPECT_EQ(nexts[0].length, static_cast<DWORD>(kWait));
    EXPECT_EQ(nexts[2].error, static_cast<DWORD>(WBEM_S_FALSE));
}

TEST_F(WmiTest, COMIsInitialisedPerThreadAndSecuredOncePerProcess) {
    HRESULT result = S_OK;
    // A thread that never called WmiInitializeThread cannot create a locator.
    std::thread([&] {
        std::unique_ptr<WmiLocator> locator;
        result = CreateWmiLocator(locator);
    }).join();
    EXPECT_EQ(result, CO_E_NOTINITIALIZED);

    // Calling it again on the same thread is harmless: CoInitializeEx answers S_FALSE, and the
    // second CoInitializeSecurity is refused as too late while the first stays in force.
    WmiInitializeThread();  // a second time on this thread, as every discovery does
    const std::vector<sim::TraceEntry> security = machine_.trace().Calls("CoInitializeSecurity");
    ASSERT_EQ(security.size(), 2u);
    EXPECT_EQ(security[0].error, static_cast<DWORD>(S_OK));
    EXPECT_EQ(security[1].error, static_cast<DWORD>(RPC_E_TOO_LATE));
    EXPECT_EQ(machine_.trace().Calls("CoInitializeEx").back().error, static_cast<DWORD>(S_FALSE));
}

TEST_F(WmiTest, ConnectionStepsFailWhereATestSays) {
    struct Case {
        const char* name;
        WmiFault fault;
        const char* failingStep;
    };
    const Case cases[] = {
        {"locator", {.call = WmiFault::Call::CreateLocator, .error = REGDB_E_CLASSNOTREG}, "CoCreateInstance"},
        {"connection", {.call = WmiFault::Call::ConnectServer, .target = L"ROOT\\cimv2", .error = WBEM_E_ACCESS_DENIED},
         "ConnectServer"},
        {"proxy security", {.call = WmiFault::Call::SetProxyBlanket, .error = MakeHresult(0x80070005u)}, "CoSetProxyBlanket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the trace makes Calls(...).back() refer to this case's failing step, not an
        // earlier one.
        machine_.trace().Clear();
        machine_.wmiFaults().Inject(c.fault);
        EXPECT_EQ(Connect(), nullptr);
        EXPECT_EQ(machine_.trace().Calls(c.failingStep).back().error, static_cast<DWORD>(c.fault.error));
        EXPECT_NE(Connect(), nullptr) << "a fault takes one call";
    }
    // A fault on one namespace leaves the other.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::ConnectServer, .target = sim::kWmiRootWmi, .count = WmiFault::kForever});
    EXPECT_EQ(Connect(sim::kWmiRootWmi), nullptr);
    EXPECT_NE(Connect(), nullptr);
}

TEST_F(WmiTest, AQueryFailsThrowsOrComesWithoutEnumerator) {
    const std::wstring scsi = L"select Name, DeviceID from Win32_SCSIController";
    // This fault has no error set and fails the query with WBEM_E_FAILED. It matches only this
    // query text, so the IDE query passes, and it is used up by the first SCSI query.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::ExecQuery, .target = scsi});
    EXPECT_EQ(Run(L"select Name, DeviceID from Win32_IDEController").result, WBEM_S_NO_ERROR);
    EXPECT_EQ(Run(scsi).result, WBEM_E_FAILED);
    EXPECT_EQ(Run(scsi).result, WBEM_S_NO_ERROR);

    const auto services = Connect();
    ASSERT_NE(services, nullptr);
    std::unique_ptr<WmiEnumerator> enumerator;
    // Throw raises std::bad_alloc from ExecQuery, and the trace records E_OUTOFMEMORY for that
    // call.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::ExecQuery, .effect = WmiFault::Effect::Throw});
    EXPECT_THROW(services->ExecQuery(L"WQL", scsi, kQueryFlags, enumerator), std::bad_alloc);
    EXPECT_EQ(machine_.trace().Calls("ExecQuery").back().error, static_cast<DWORD>(E_OUTOFMEMORY));

    // NoEnumerator reports success but leaves the enumerator null, so callers must check the
    // pointer and not only the HRESULT.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::ExecQuery, .effect = WmiFault::Effect::NoEnumerator});
    EXPECT_EQ(services->ExecQuery(L"WQL", scsi, kQueryFlags, enumerator), WBEM_S_NO_ERROR);
    EXPECT_EQ(enumerator, nullptr);
}

TEST_F(WmiTest, AnEnumeratorStopsAfterTheObjectsATestAllows) {
    const std::wstring disks = L"SELECT * FROM Win32_DiskDrive";
    const auto services = Connect();
    ASSERT_NE(services, nullptr);
    const auto open = [&] {
        std::unique_ptr<WmiEnumerator> enumerator;
        EXPECT_EQ(services->ExecQuery(L"WQL", disks, kQueryFlags, enumerator), WBEM_S_NO_ERROR);
        return enumerator;
    };
    std::unique_ptr<WmiObject> object;
    DWORD returned = 0;

    // The second drive never comes: Next waits out its time-out, every time.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::Next, .target = disks, .skip = 1, .effect = WmiFault::Effect::TimeOut});
    auto stalled = open();
    EXPECT_EQ(stalled->Next(kWait, object, returned), WBEM_S_NO_ERROR);
    EXPECT_EQ(returned, 1u);
    const DWORD before = GetTickCount();
    EXPECT_EQ(stalled->Next(kWait, object, returned), WBEM_S_TIMEDOUT);
    EXPECT_EQ(GetTickCount() - before, static_cast<DWORD>(kWait));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(stalled->Next(0, object, returned), WBEM_S_TIMEDOUT);
    // The fault was given to one enumerator; the next one delivers everything.
    auto whole = open();
    EXPECT_EQ(whole->Next(kWait, object, returned), WBEM_S_NO_ERROR);
    EXPECT_EQ(whole->Next(kWait, object, returned), WBEM_S_NO_ERROR);
    EXPECT_EQ(whole->Next(kWait, object, returned), WBEM_S_FALSE);

    // An error fault on Next fails the first read with that error, and returned stays 0.
    machine_.wmiFaults().Inject({.call = WmiFault::Call::Next, .error = WBEM_E_TRANSPORT_FAILURE});
    EXPECT_EQ(open()->Next(kWait, object, returned), WBEM_E_TRANSPORT_FAILURE);
    EXPECT_EQ(returned, 0u);

    machine_.wmiFaults().Inject({.call = WmiFault::Call::Next, .skip = 1, .effect = WmiFault::Effect::Throw});
    auto throwing = open();
    EXPECT_EQ(throwing->Next(kWait, object, returned), WBEM_S_NO_ERROR);
    EXPECT_THROW(throwing->Next(kWait, object, returned), std::bad_alloc);
}

TEST_F(WmiTest, PropertiesGoMissingNullOrMistypedOrTheirReadFails) {
    const wchar_t* const drive0 = LR"(\\.\PHYSICALDRIVE0)";
    sim::WmiRepository& wmi = machine_.wmi();
    // Faults and overrides act when each property is read, not when the query runs, so they are
    // set up before Run and still hit the Get calls on the returned objects.
    wmi.RemoveProperty(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", drive0, L"Size");
    wmi.Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", drive0, L"Model", WmiValue::Null());
    wmi.Override(sim::kWmiCimv2, L"Win32_DiskDrive", L"DeviceID", drive0, L"PNPDeviceID", WmiValue::Integer(VT_I4, 7));
    machine_.wmiFaults().Inject({.call = WmiFault::Call::Get, .target = L"SCSIPort", .error = WBEM_E_FAILED});
    machine_.wmiFaults().Inject({.call = WmiFault::Call::Get, .target = L"Index", .effect = WmiFault::Effect::Throw});

    const Answer answer = Run(L"SELECT * FROM Win32_DiskDrive");
    ASSERT_EQ(answer.objects.size(), 2u);
    const WmiObject& first = *answer.objects[0];
    WmiValue value;
    EXPECT_EQ(first.Get(L"Size", value), WBEM_E_NOT_FOUND);
    EXPECT_EQ(first.Get(L"Model", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(value.type, VT_NULL);
    EXPECT_FALSE(value.HasValue());
    EXPECT_EQ(first.Get(L"PNPDeviceID", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(value.type, VT_I4);
    EXPECT_FALSE(value.IsText());
    // A failed read resets the value to VT_EMPTY, just as a missing property does.
    EXPECT_EQ(first.Get(L"SCSIPort", value), WBEM_E_FAILED);
    EXPECT_EQ(value.type, VT_EMPTY);
    EXPECT_THROW(first.Get(L"Index", value), std::bad_alloc);
    // The other drive keeps its properties, and faults take one read each.
    const WmiObject& second = *answer.objects[1];
    EXPECT_EQ(Text(second, L"Size"), L"500105249280");
    EXPECT_EQ(second.Get(L"SCSIPort", value), WBEM_S_NO_ERROR);
    EXPECT_EQ(second.Get(L"Index", value), WBEM_S_NO_ERROR);
}

}  // namespace
