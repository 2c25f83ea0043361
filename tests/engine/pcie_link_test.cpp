// The PCIe link texts of an NVMe drive's controller: the link values of the present SCSI
// adapter devices, and "----" for every way the lookup can fail.
#include "nvme_fixture.h"
#include "platform/wmi.h"
#include "sim/os/pnp_devices.h"
#include "sim/os/wmi_faults.h"

namespace {

using namespace nvme_test;
using oculon::CAtaSmart;
using oculon::PcieLinkInfo;

constexpr const wchar_t* kController = L"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&2E8F8C3A&0&0008";

// FormatPcieLink builds "PCIe N.0 xW" from a generation and a lane count. A zero in either one
// gives "----" rather than a half-filled text, so {0, 4}, {4, 0} and {0, 0} all print the same.
TEST(PcieLinkText, GenerationAndLanes) {
    const std::tuple<std::uint32_t, std::uint32_t, const wchar_t*> cases[] = {
        {1, 1, L"PCIe 1.0 x1"}, {2, 2, L"PCIe 2.0 x2"},  {3, 4, L"PCIe 3.0 x4"}, {4, 4, L"PCIe 4.0 x4"},
        {5, 8, L"PCIe 5.0 x8"}, {6, 16, L"PCIe 6.0 x16"}, {0, 4, L"----"},       {4, 0, L"----"},
        {0, 0, L"----"},
    };
    // Each tuple is speed, width and expected text. For example, {6, 16} must come out as "PCIe
    // 6.0 x16".
    for (const auto& [speed, width, text] : cases) EXPECT_EQ(CAtaSmart::FormatPcieLink(speed, width), text);
}

TEST(PcieLinkQueries, TheDriveNumberAndTheEntityIdGoIntoTheTextsAsTheyAre) {
    // The drive number is inserted in plain decimal with no range check, so -1 yields
    // "PhysicalDrive-1" instead of being refused.
    EXPECT_EQ(oculon::DiskDriveEntityQuery(0),
              L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive0'} WHERE ResultClass=Win32_PnPEntity");
    EXPECT_EQ(oculon::DiskDriveEntityQuery(-1),
              L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive-1'} WHERE ResultClass=Win32_PnPEntity");
    EXPECT_EQ(oculon::DiskDriveEntityQuery(12),
              L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive12'} WHERE ResultClass=Win32_PnPEntity");

    // Ids holding a quote or a closing brace would end the quoted value or the object path early,
    // so they must be refused, as must the control characters 0x1F, 0x7F and 0x9F. An opening
    // brace, a double quote and the no-break space 0xA0 are accepted.
    const std::pair<std::wstring, bool> entities[] = {
        {L"SCSI\\DISK&VEN_NVME&PROD_SAMSUNG\\5&1A2B3C&0&000000", true},  // backslashes stay single
        {L"SCSI\\DISK{X\"\xA0", true},
        {L"SCSI\\DISK'X", false},
        {L"SCSI\\DISK}X", false},
        {L"SCSI\\DISK\x1FX", false},
        {L"SCSI\\DISK\x7FX", false},
        {L"SCSI\\DISK\x9FX", false},
    };
    // An accepted id is pasted in unchanged, with no escaping, between the fixed prefix and
    // suffix. A refused one gives no query at all.
    for (const auto& [entity, fits] : entities) {
        const auto query = oculon::EntityControllerQuery(entity);
        ASSERT_EQ(query.has_value(), fits) << entity;
        if (fits) {
            EXPECT_EQ(*query, L"ASSOCIATORS OF {Win32_PnPEntity.DeviceID='" + entity +
                                  L"'} WHERE AssocClass=Win32_SCSIControllerDevice");
        }
    }
}

class PcieLinkTest : public NvmeTest {};

TEST_F(PcieLinkTest, TheControllerIsFoundByItsExactInstanceIdAndItsFourValuesRead) {
    // This adapter carries a link but a different id, so it must be passed over. The two adapters
    // that follow share the controller's id, and the first of them in the set wins.
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(L"PCI\\VEN_8086&DEV_2822\\3&11583659&0&FA").WithPcieLink(3, 4, 3, 4));
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 3, 4));
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(5, 8, 5, 8));
    // The values come back in the order they were given to WithPcieLink. Getting {4, 4, 3, 4}
    // rather than {5, 8, 5, 8} shows the walk stops at the first adapter whose id matches.
    EXPECT_EQ(Closed(CAtaSmart::GetPcieLinkInfo(kController)), (PcieLinkInfo{4, 4, 3, 4}));
    // Widths before speeds, maximum before current.
    std::vector<platform::DWORD> read;
    // Only four property reads are traced, one per value, so neither the unmatched adapter nor the
    // later duplicate is read.
    for (const auto& entry : machine_.trace().Calls("SetupDiGetDeviceProperty")) read.push_back(entry.code);
    EXPECT_EQ(read, (std::vector<platform::DWORD>{12, 11, 10, 9}));
    // The set is asked for present devices only, which is why the "not present" case below finds
    // nothing.
    EXPECT_EQ(machine_.trace().Calls("SetupDiGetClassDevs")[0].flags, platform::DIGCF_PRESENT);
    // The one device set is released exactly once, even though the walk ended early.
    EXPECT_EQ(machine_.trace().Count("SetupDiDestroyDeviceInfoList"), 1u);
}

// Each case below builds its own Machine and makes it active for that iteration only, so one
// arrangement or fault never reaches the next case or machine_.
TEST_F(PcieLinkTest, EveryFailedLookupGivesZerosAndReleasesTheSet) {
    struct Case {
        const char* what;
        std::function<void(sim::Machine&)> arrange;
        PcieLinkInfo expected;
    };
    // An expected value of {} means all four link values are zero.
    const Case cases[] = {
        {"no adapter", [](sim::Machine&) {}, {}},
        {"an id that differs in case",
         [](sim::Machine& m) {
             std::wstring id = kController;
             // Lowering just the first letter leaves the id equal apart from case. The zero result
             // shows the id comparison is case-sensitive.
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
             // Flipping one bit of the class GUID puts the adapter in a setup class that the
             // device set does not cover.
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
             // Version 5.1 is below the one the case's name requires, so the lookup gives zeros
             // even though the adapter carries a link.
             m.version().major = 5;
             m.version().minor = 1;
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
         },
         {}},
        {"no set",
         [](sim::Machine& m) {
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
             // A fault without a target fails every SetupDiGetClassDevs call, so no set exists to
             // walk or to release.
             m.faults().Inject({.call = "SetupDiGetClassDevs"});
         },
         {}},
        {"the set cannot be walked",
         [](sim::Machine& m) {
             m.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 4, 4));
             // Enumeration fails at the controller's own entry, so it is never compared and no
             // values are read.
             m.faults().Inject({.call = "SetupDiEnumDeviceInfo", .target = kController});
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
             // Only the read with code 12 fails. That value alone becomes 0 (16 turns into 0), and
             // the other three are still read.
             m.faults().Inject({.call = "SetupDiGetDeviceProperty", .code = 12});
         },
         {4, 0, 4, 8}},
    };
    for (const Case& c : cases) {
        sim::Machine machine;
        const sim::ScopedActiveMachine active(machine);
        c.arrange(machine);
        EXPECT_EQ(CAtaSmart::GetPcieLinkInfo(kController), c.expected) << c.what;
        // No handle may remain open in any case, including those that fail after the set was
        // created.
        EXPECT_EQ(machine.handles().OpenCount(), 0u) << c.what << ": the set is released";
    }
}

TEST_F(PcieLinkTest, WithoutWmiThereIsNoControllerId) {
    // This fixture never sets up WMI, so both drive numbers give an empty controller id. An empty
    // id matches no adapter, even though one with a link is present.
    machine_.pnpDevices().Add(sim::PnpDevice::ScsiAdapter(kController).WithPcieLink(4, 4, 3, 4));
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(0), L"");
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(-1), L"");
    EXPECT_EQ(CAtaSmart::GetPcieLinkInfo(L""), PcieLinkInfo{});
}

using platform::WmiValue;

// A machine whose WMI answers: an NVMe drive (physical drive 2) on an NVM Express controller
// with a PCIe 4.0 x4 link trained to 3.0 x4, and an ATA drive (physical drive 0) on a SATA
// controller; the test thread has set up COM as discovery does.
class ControllerIdTest : public NvmeTest {
protected:
    // WMI thread setup comes first, as discovery does it. The trace is cleared last, so each test
    // sees only the calls made by the code under test.
    ControllerIdTest() {
        platform::WmiInitializeThread();
        sim::StorageTopology& storage = machine_.storage();
        const auto sata = storage.AddController(
            {sim::ControllerKind::Ide, L"Standard SATA AHCI Controller", L"PCI\\VEN_8086&DEV_A102\\3&11583659&0&B8"});
        // The SATA disk becomes physical drive 0 on an IDE-kind controller, which has no SCSI
        // controller association.
        storage.AddDisk(std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(2048)), sata, {}, 0);
        const auto nvme = storage.AddController({.kind = sim::ControllerKind::Scsi,
                                                 .name = L"Standard NVM Express Controller",
                                                 .deviceId = kController,
                                                 .pcieLink = {.maxSpeed = 4, .maxWidth = 4, .currentSpeed = 3, .currentWidth = 4}});
        // drive_ is already built here, because default member initialisers run before the
        // constructor body.
        storage.AddDisk(std::make_shared<sim::NvmePhysicalDrive>(drive_, std::make_shared<sim::DiskImage>(2048)), nvme, {}, 2);
        machine_.trace().Clear();
    }

    // The PnP entity of a drive, as WMI derives it.
    std::wstring EntityOf(int drive) {
        // The Win32_DiskDrive whose Index equals the drive number supplies its PNPDeviceID. An
        // empty string comes back when no drive has that index.
        for (const sim::WmiObjectData& object : machine_.wmi().Contents().objects) {
            if (object.className == L"Win32_DiskDrive" && object.Find(L"Index")->integer == drive) {
                return object.Find(L"PNPDeviceID")->text;
            }
        }
        return {};
    }

    std::vector<std::wstring> Queries() {
        std::vector<std::wstring> queries;
        // The ExecQuery texts are returned in trace order, so tests can check both which queries
        // ran and in what sequence.
        for (const sim::TraceEntry& entry : machine_.trace().Calls("ExecQuery")) queries.push_back(entry.text);
        return queries;
    }

    // These builders rebuild the expected texts without the library's own query functions, so the
    // tests check what was actually sent.
    static std::wstring DriveQuery(int drive) {
        return L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive" + std::to_wstring(drive) +
               L"'} WHERE ResultClass=Win32_PnPEntity";
    }
    static std::wstring EntityQuery(const std::wstring& entity) {
        return L"ASSOCIATORS OF {Win32_PnPEntity.DeviceID='" + entity + L"'} WHERE AssocClass=Win32_SCSIControllerDevice";
    }

    // A second controller that names the NVMe drive's entity as its device, after the derived one.
    void AddSecondController(const std::wstring& id) {
        // This controller and its association are added after the derived ones, so it comes second
        // in the entity query's results.
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_SCSIController",
                                              {{L"DeviceID", WmiValue::Text(id)}, {L"Name", WmiValue::Text(L"Other")}}});
        machine_.wmi().Add(sim::WmiAssociationData{sim::kWmiCimv2, L"Win32_SCSIControllerDevice", L"Win32_SCSIController",
                                                   id, L"Win32_PnPEntity", EntityOf(2)});
    }

    std::shared_ptr<sim::NvmeDrive> drive_ = MakeDrive();
};

TEST_F(ControllerIdTest, TheDrivesPnpEntityLeadsToItsController) {
    // Drive 2 leads to its entity, and the entity leads to the NVMe controller, in exactly two
    // queries.
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(2), kController);
    EXPECT_EQ(Queries(), (std::vector<std::wstring>{DriveQuery(2), EntityQuery(EntityOf(2))}));
    const auto connects = machine_.trace().Calls("ConnectServer");
    // Both queries share one connection and one proxy blanket.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].target, L"\\\\.\\root\\cimv2");
    EXPECT_EQ(connects[0].flags, 0x80u);
    EXPECT_EQ(machine_.trace().Count("CoSetProxyBlanket"), 1u);
    for (const sim::TraceEntry& query : machine_.trace().Calls("ExecQuery")) EXPECT_EQ(query.flags, 0x30u);
    // Every Next call asks with the same length of 10000.
    for (const sim::TraceEntry& next : machine_.trace().Calls("Next")) EXPECT_EQ(next.length, 10000u);
    // A drive of a SATA controller has no SCSI controller.
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(0), L"");
}

TEST_F(ControllerIdTest, OfTwoControllersTheLastIsTaken) {
    AddSecondController(L"PCI\\VEN_1000&DEV_0097\\4&9");
    // Every result's DeviceID overwrites the previous one, so the later controller's id is
    // returned.
    EXPECT_EQ(CAtaSmart::GetStorageControllerId(2), L"PCI\\VEN_1000&DEV_0097\\4&9");
}

TEST_F(ControllerIdTest, ADriveWithoutAnEntityAsksNoFurther) {
    // Neither -1 nor 5 has a disk, so the drive query finds no entity and no second query is sent.
    for (const int drive : {-1, 5}) {
        machine_.trace().Clear();
        EXPECT_EQ(CAtaSmart::GetStorageControllerId(drive), L"") << drive;
        EXPECT_EQ(Queries(), std::vector<std::wstring>{DriveQuery(drive)}) << drive;
    }
}

TEST_F(ControllerIdTest, AnEntityIdThatWouldChangeTheSecondQueryIsNotPutIntoIt) {
    // The ids hold a quote, a closing brace, a newline, 0x7F and 0x85 in turn. Drive numbers run
    // from 10 upward, so each id gets a drive of its own.
    const std::wstring ids[] = {L"SCSI\\DISK'X\\1", L"SCSI\\DISK}X\\1", L"SCSI\\DISK\nX\\1", L"SCSI\\DISK\x7FX\\1",
                                L"SCSI\\DISK\x85X\\1"};
    int drive = 10;
    for (const std::wstring& id : ids) {
        // This id differs in letter case from the query's "PhysicalDrive", yet the byte check
        // below shows the entity is still found.
        const std::wstring driveId = L"\\\\.\\PHYSICALDRIVE" + std::to_wstring(drive);
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_DiskDrive", {{L"DeviceID", WmiValue::Text(driveId)}}});
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_PnPEntity", {{L"DeviceID", WmiValue::Text(id)}}});
        machine_.wmi().Add(
            sim::WmiAssociationData{sim::kWmiCimv2, L"Win32_PnPDevice", L"Win32_DiskDrive", driveId, L"Win32_PnPEntity", id});
        machine_.trace().Clear();
        EXPECT_EQ(CAtaSmart::GetStorageControllerId(drive), L"") << drive;
        EXPECT_EQ(Queries(), std::vector<std::wstring>{DriveQuery(drive)}) << drive;
        EXPECT_EQ(machine_.trace().Calls("ExecQuery")[0].bytes, 1u) << "the entity was found";
        ++drive;
    }
}

// A failing step keeps whatever id was read before it, while a throwing step discards everything
// and gives "".
TEST_F(ControllerIdTest, EveryFailedOrThrowingStepGivesNoIdOrWhatCameBeforeIt) {
    using Call = sim::WmiFault::Call;
    using Effect = sim::WmiFault::Effect;
    const std::wstring other = L"PCI\\VEN_1000&DEV_0097\\4&9";
    // The expected id is a pointer: g++ 12 at -O3 takes a second string member of the case for
    // one that may be destroyed uninitialised.
    struct Case {
        const char* what;
        sim::WmiFault fault;
        const wchar_t* expected;
    };
    // With skip 1, the second ExecQuery (the entity's) fails. With Get and skip 2, the drive's
    // entity and the first controller are read, the second controller's read fails, and
    // kController is left.
    const Case cases[] = {
        {"no locator", {.call = Call::CreateLocator}, L""},
        {"no connection", {.call = Call::ConnectServer}, L""},
        {"no proxy blanket", {.call = Call::SetProxyBlanket}, L""},
        {"the drive's query fails", {.call = Call::ExecQuery}, L""},
        {"the entity's query fails", {.call = Call::ExecQuery, .skip = 1}, L""},
        {"a query without an enumerator", {.call = Call::ExecQuery, .effect = Effect::NoEnumerator}, L""},
        {"Next fails at once", {.call = Call::Next}, L""},
        {"Next times out", {.call = Call::Next, .effect = Effect::TimeOut}, L""},
        {"Next fails after the first controller", {.call = Call::Next, .target = EntityQuery(EntityOf(2)), .skip = 1},
         kController},
        {"the DeviceID cannot be read", {.call = Call::Get, .count = sim::WmiFault::kForever}, L""},
        {"the last DeviceID cannot be read", {.call = Call::Get, .skip = 2}, kController},
        {"the locator throws", {.call = Call::CreateLocator, .effect = Effect::Throw}, L""},
        {"the connection throws", {.call = Call::ConnectServer, .effect = Effect::Throw}, L""},
        {"the query throws", {.call = Call::ExecQuery, .effect = Effect::Throw}, L""},
        {"Next throws", {.call = Call::Next, .target = EntityQuery(EntityOf(2)), .skip = 1, .effect = Effect::Throw}, L""},
        {"a property read throws", {.call = Call::Get, .skip = 1, .effect = Effect::Throw}, L""},
    };
    // The baseline must yield the second controller first, so that cases returning kController
    // show an early stop.
    AddSecondController(other);
    ASSERT_EQ(CAtaSmart::GetStorageControllerId(2), other);
    for (const Case& c : cases) {
        // Faults are cleared each time so that only this case's fault is active.
        machine_.wmiFaults().Clear();
        machine_.wmiFaults().Inject(c.fault);
        EXPECT_EQ(CAtaSmart::GetStorageControllerId(2), c.expected) << c.what;
    }
}

TEST_F(ControllerIdTest, OnlyATextDeviceIdCounts) {
    std::unique_ptr<platform::WmiLocator> locator;
    std::unique_ptr<platform::WmiServices> services;
    // GetWmiDeviceId takes a services object, so the locator and connection are made here by hand.
    ASSERT_TRUE(platform::SUCCEEDED(platform::CreateWmiLocator(locator)));
    ASSERT_TRUE(platform::SUCCEEDED(locator->ConnectServer(L"root\\cimv2", 0, services)));
    // With derivation off, only the objects added below answer the query.
    machine_.wmi().SetDerivationEnabled(false);
    const WmiValue values[] = {WmiValue::Text(L"first"), WmiValue::Text(L"second"), WmiValue::Null(),
                               WmiValue::Integer(platform::VT_I4, 7), WmiValue{}};
    for (const WmiValue& value : values) {
        machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_SCSIController", {{L"DeviceID", value}}});
    }
    machine_.wmi().Add(sim::WmiObjectData{sim::kWmiCimv2, L"Win32_SCSIController", {{L"Name", WmiValue::Text(L"none")}}});
    // "second" wins because only text values overwrite. The null, the integer, the empty value and
    // the object with no DeviceID all leave it in place.
    EXPECT_EQ(CAtaSmart::GetWmiDeviceId(*services, L"SELECT DeviceID FROM Win32_SCSIController"), L"second");
    // An unknown class and a malformed query each give an empty id.
    EXPECT_EQ(CAtaSmart::GetWmiDeviceId(*services, L"SELECT DeviceID FROM Win32_NoSuchClass"), L"");
    EXPECT_EQ(CAtaSmart::GetWmiDeviceId(*services, L"SELECT FROM"), L"");
}

// The whole road on a machine described once: the drive's controller in WMI, its device among
// the present SCSI adapters, its link properties.
TEST_F(ControllerIdTest, AddDiskNvmeTellsTheLinkOfTheDrivesController) {
    // The drive's controller is found through WMI and its adapter through the device set. The link
    // then reaches the drive's transfer-mode fields through FormatPcieLink.
    ASSERT_EQ(Closed(smart_.AddDiskNVMe(2, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY,
                                        drive_->OwnData().controller.data(), nullptr, L"")),
              platform::TRUE);
    ASSERT_EQ(smart_.vars.size(), 1u);
    // The maximum link 4, 4 prints as "PCIe 4.0 x4", and the current link 3, 4 prints as "PCIe 3.0
    // x4".
    EXPECT_EQ(smart_.vars[0].MaxTransferMode, L"PCIe 4.0 x4");
    EXPECT_EQ(smart_.vars[0].CurrentTransferMode, L"PCIe 3.0 x4");
    EXPECT_EQ(smart_.vars[0].Temperature, 37) << "the log was read too";
    // The device set opened for the link lookup is released once.
    EXPECT_EQ(machine_.trace().Count("SetupDiDestroyDeviceInfoList"), 1u);
}

}  // namespace
