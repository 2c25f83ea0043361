// The machine's WMI objects come from its storage topology; tests and machine files override
// and remove them.
#include "platform/text.h"
#include "sim/devices/storage_wmi.h"
#include "sim/machine_file.h"
#include "stack_fixture.h"

namespace {

using namespace stack_test;
using platform::WmiValue;

// Collects pointers to the objects whose class name WmiNamesEqual matches, in stored order. The
// pointers point into contents and last only as long as it does.
std::vector<const sim::WmiObjectData*> Objects(const sim::WmiContents& contents, std::wstring_view className) {
    std::vector<const sim::WmiObjectData*> found;
    for (const sim::WmiObjectData& object : contents.objects) {
        if (sim::WmiNamesEqual(object.className, className)) found.push_back(&object);
    }
    return found;
}

// Same as Objects, but for associations, matched by association class.
std::vector<const sim::WmiAssociationData*> Associations(const sim::WmiContents& contents, std::wstring_view assocClass) {
    std::vector<const sim::WmiAssociationData*> found;
    for (const sim::WmiAssociationData& association : contents.associations) {
        if (sim::WmiNamesEqual(association.assocClass, assocClass)) found.push_back(&association);
    }
    return found;
}

// A missing or non-text property records a non-fatal failure naming it and yields an empty string,
// so the test goes on.
std::wstring Text(const sim::WmiObjectData& object, std::wstring_view property) {
    const WmiValue* value = object.Find(property);
    EXPECT_TRUE(value != nullptr && value->IsText()) << platform::WideToUtf8(property);
    return value != nullptr ? value->text : L"";
}

// Only a VT_I4 value passes. A missing property gives -1 after the failure is recorded.
std::int64_t Int32(const sim::WmiObjectData& object, std::wstring_view property) {
    const WmiValue* value = object.Find(property);
    EXPECT_TRUE(value != nullptr && value->type == platform::VT_I4) << platform::WideToUtf8(property);
    return value != nullptr ? value->integer : -1;
}

TEST_F(StackTest, EveryDriveIsAWin32DiskDriveOfItsController) {
    // Contents returns a value, so changes made to the machine later need a new call.
    const sim::WmiContents contents = machine_.wmi().Contents();
    const auto drives = Objects(contents, L"Win32_DiskDrive");
    // There is one object per fixture drive, the internal drive first.
    ASSERT_EQ(drives.size(), 2u);

    const sim::WmiObjectData& internal = *drives[0];
    const sim::PhysicalDisk::Geometry geometry = internal_->GetGeometry();
    EXPECT_EQ(Text(internal, L"DeviceID"), L"\\\\.\\PHYSICALDRIVE0");
    EXPECT_EQ(Int32(internal, L"Index"), 0);
    EXPECT_EQ(Text(internal, L"Model"), L"SAMSUNG HD501LJ");
    EXPECT_EQ(Text(internal, L"FirmwareRevision"), L"CR100-12");
    // Size is whole cylinders × 255 × 63 × 512, taken from the geometry, so sectors past the last
    // whole cylinder are not counted.
    EXPECT_EQ(Text(internal, L"Size"), std::to_wstring(geometry.cylinders * 255 * 63 * 512));
    EXPECT_EQ(Text(internal, L"MediaType"), L"Fixed hard disk media");
    EXPECT_EQ(Text(internal, L"InterfaceType"), L"IDE");
    const std::wstring internalPnp = Text(internal, L"PNPDeviceID");
    // The vendor is empty and the product is the model with an underscore for the space, followed
    // by an instance id starting with 4&.
    EXPECT_TRUE(internalPnp.starts_with(L"SCSI\\DISK&VEN_&PROD_SAMSUNG_HD501LJ\\4&")) << platform::WideToUtf8(internalPnp);
    EXPECT_TRUE(internalPnp.ends_with(L"&0&000100")) << "path, target and lun";
    EXPECT_EQ(Int32(internal, L"SCSIPort"), 0);
    EXPECT_EQ(Int32(internal, L"SCSITargetId"), 1);
    EXPECT_EQ(Int32(internal, L"SCSIBus"), 0);
    EXPECT_EQ(Int32(internal, L"SCSILogicalUnit"), 0);

    const sim::WmiObjectData& external = *drives[1];
    // The model joins the INQUIRY vendor and product with a space and appends " USB Device".
    EXPECT_EQ(Text(external, L"Model"), L"WDC WD50 00AAKS-00TMA0 USB Device");
    EXPECT_EQ(Text(external, L"MediaType"), L"External hard disk media");
    EXPECT_EQ(Text(external, L"InterfaceType"), L"USB");
    const std::wstring externalPnp = Text(external, L"PNPDeviceID");
    // The fixture's serial 0123 begins the instance part.
    EXPECT_EQ(externalPnp, L"USBSTOR\\DISK&VEN_WDC_WD50&PROD_00AAKS-00TMA0&REV_12.0\\0123&0");
    // SCSIPort 1 is the same USB storage port that GET_SCSI_ADDRESS reports.
    EXPECT_EQ(Int32(external, L"SCSIPort"), 1);

    // Each drive is a PnP entity of its controller, named as WMI names the drive.
    const auto controllers = Objects(contents, L"Win32_IDEController");
    // Only the SATA controller appears as a Win32_IDEController.
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(Text(*controllers[0], L"Name"), L"Standard SATA AHCI Controller");
    const auto ide = Associations(contents, L"Win32_IDEControllerDevice");
    ASSERT_EQ(ide.size(), 1u);
    // Association keys are the controller's DeviceID and the drive's PNPDeviceID.
    EXPECT_EQ(ide[0]->antecedentKey, Text(*controllers[0], L"DeviceID"));
    EXPECT_EQ(ide[0]->dependentClass, L"Win32_PnPEntity");
    EXPECT_EQ(ide[0]->dependentKey, internalPnp);
    const auto pnpDevices = Associations(contents, L"Win32_PnPDevice");
    ASSERT_EQ(pnpDevices.size(), 2u);
    // The second association links the external drive's DeviceID to its PnP id.
    EXPECT_EQ(pnpDevices[1]->antecedentKey, L"\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(pnpDevices[1]->dependentKey, externalPnp);
    bool entityNamed = false;
    for (const auto* entity : Objects(contents, L"Win32_PnPEntity")) {
        // If several entities match, the last one decides; if none does, the flag stays false.
        if (Text(*entity, L"DeviceID") == externalPnp) entityNamed = Text(*entity, L"Name") == Text(external, L"Model");
    }
    EXPECT_TRUE(entityNamed);
    const auto drivers = Objects(contents, L"Win32_PnPSignedDriver");
    ASSERT_EQ(drivers.size(), 2u);
    // Two signed drivers are listed, the first for the SATA controller with a non-empty version.
    EXPECT_EQ(Text(*drivers[0], L"DeviceName"), L"Standard SATA AHCI Controller");
    EXPECT_FALSE(Text(*drivers[0], L"DriverVersion").empty());
}

TEST_F(StackTest, TheBridgesUsbDeviceIsListedJustBeforeItsStorageDevice) {
    const sim::WmiContents contents = machine_.wmi().Contents();
    const auto usb = Associations(contents, L"Win32_USBControllerDevice");
    // The order is root hub, then the bridge's USB device, then its USBSTOR device.
    ASSERT_EQ(usb.size(), 3u);
    EXPECT_TRUE(usb[0]->dependentKey.starts_with(L"USB\\ROOT_HUB")) << "the root hub first";
    // This id is built from the vendor id, product id and serial of the fixture's UsbDeviceInfo.
    EXPECT_EQ(usb[1]->dependentKey, L"USB\\VID_152D&PID_0578\\0123");
    EXPECT_TRUE(usb[2]->dependentKey.starts_with(L"USBSTOR\\"));
    const auto controllers = Objects(contents, L"Win32_USBController");
    ASSERT_EQ(controllers.size(), 1u);
    // All three hang off the one USB controller.
    for (const auto* association : usb) EXPECT_EQ(association->antecedentKey, Text(*controllers[0], L"DeviceID"));
}

TEST_F(StackTest, AtaDrivesWhoseDriverPublishesThemHaveFailurePredictionObjects) {
    // Calls Contents anew each time, because contents below is a copy made before the switches.
    auto predictions = [&] { return Objects(machine_.wmi().Contents(), L"MSStorageDriver_FailurePredictData").size(); };
    const sim::WmiContents contents = machine_.wmi().Contents();
    const auto data = Objects(contents, L"MSStorageDriver_FailurePredictData");
    // The drive behind the bridge has ATA blocks too, yet it gets no object.
    ASSERT_EQ(data.size(), 1u) << "none for the drive behind the bridge";
    EXPECT_EQ(data[0]->nameSpace, sim::kWmiRootWmi);
    const std::wstring pnp = Text(*Objects(contents, L"Win32_DiskDrive")[0], L"PNPDeviceID");
    // InstanceName is the drive's PnP id in upper case with "_0" appended.
    EXPECT_EQ(Text(*data[0], L"InstanceName"), platform::AsciiUpper(pnp) + L"_0");
    const WmiValue* vendor = data[0]->Find(L"VendorSpecific");
    ASSERT_NE(vendor, nullptr);
    EXPECT_TRUE(vendor->IsByteArray());
    const sim::AtaBlock& smart = internal_->Drive().OwnBlocks().smartData;
    EXPECT_EQ(vendor->bytes, Bytes(smart.begin(), smart.end()));
    const auto thresholds = Objects(contents, L"MSStorageDriver_FailurePredictThresholds");
    ASSERT_EQ(thresholds.size(), 1u);
    const sim::AtaBlock& own = internal_->Drive().OwnBlocks().thresholds;
    EXPECT_EQ(thresholds[0]->Find(L"VendorSpecific")->bytes, Bytes(own.begin(), own.end()));

    internal_->Drive().SetSmartEnabled(false);
    // Turning SMART off removes the object. Turning it on again while the port stops publishing
    // still leaves none, so both conditions are needed.
    EXPECT_EQ(predictions(), 0u);
    internal_->Drive().SetSmartEnabled(true);
    internal_->Port().SetPublishesFailurePrediction(false);
    EXPECT_EQ(predictions(), 0u);
}

TEST_F(StackTest, RemovingAnObjectByAnyPropertyTakesItsAssociationsWithIt) {
    // The value differs in case from the stored Model, yet the drive is removed, so the match
    // ignores case here.
    machine_.wmi().Remove(sim::kWmiCimv2, L"Win32_DiskDrive", L"Model", L"samsung hd501lj");
    machine_.wmi().Remove(sim::kWmiCimv2, L"Win32_PnPEntity", L"Name", L"WDC WD50 00AAKS-00TMA0 USB Device");
    const sim::WmiContents contents = machine_.wmi().Contents();
    EXPECT_EQ(Objects(contents, L"Win32_DiskDrive").size(), 1u);
    const auto pnpDevices = Associations(contents, L"Win32_PnPDevice");
    EXPECT_TRUE(pnpDevices.empty()) << "one named the removed drive, the other the removed entity";
    // Removing the USBSTOR entity takes its association with it, leaving those of the root hub and
    // the bridge's device: 3 becomes 2.
    EXPECT_EQ(Associations(contents, L"Win32_USBControllerDevice").size(), 2u);
    // The IDE association names the internal drive's PnP entity, which remains, since only its
    // Win32_DiskDrive was removed.
    EXPECT_EQ(Associations(contents, L"Win32_IDEControllerDevice").size(), 1u);
}

TEST(StorageWmi, AMachineFileOverridesRemovesAndAddsToTheDerivedObjects) {
    sim::Machine machine;
    const char* json = R"({
      "controllers": [{"kind": "scsi", "name": "AMD-RAID Bottom Device", "deviceId": "PCI\\VEN_1022&DEV_7905\\3&1",
                       "driverVersion": "9.2.0.120",
                       "disks": [{"drive": 3, "target": 2, "below": {"kind": "sectors", "sectors": 16065},
                                  "descriptor": {"vendor": "AMD", "product": "2+0 Stripe/RAID0"}}]}],
      "wmi": {
        "objects": [{"class": "Win32_IDEController", "properties": {"Name": "NVIDIA nForce", "DeviceID": "PCI\\VEN_10DE\\1"}}],
        "associations": [{"class": "Win32_IDEControllerDevice",
                          "antecedent": {"class": "Win32_IDEController", "deviceId": "PCI\\VEN_10DE\\1"},
                          "dependent": {"class": "Win32_PnPEntity", "deviceId": "IDE\\DISK\\1"}}],
        "override": [{"class": "Win32_DiskDrive", "where": {"DeviceID": "\\\\.\\PhysicalDrive3"},
                      "set": {"Model": "Striped NVMe", "SCSIPort": {"type": "ui1", "value": 200}}, "removeProperties": ["SCSIBus"]}],
        "remove": [{"class": "Win32_PnPSignedDriver", "where": {"DeviceName": "nothing of this machine"}}]
      }})";
    // The reader reports every data file as missing. The load still succeeds because this JSON
    // names no file.
    const auto result = sim::LoadMachineJson(machine, json, [](std::string_view, std::size_t) {
        return sim::DataFileRead{{}, "is missing"};
    });
    ASSERT_TRUE(result.ok) << result.error;
    const sim::WmiContents contents = machine.wmi().Contents();
    const auto drives = Objects(contents, L"Win32_DiskDrive");
    ASSERT_EQ(drives.size(), 1u);
    // set replaces Model and gives SCSIPort the type ui1 instead of VT_I4, and removeProperties
    // drops SCSIBus. Properties left untouched, such as InterfaceType and SCSITargetId, keep their
    // derived values.
    EXPECT_EQ(Text(*drives[0], L"Model"), L"Striped NVMe");
    EXPECT_EQ(Text(*drives[0], L"InterfaceType"), L"SCSI");
    EXPECT_EQ(drives[0]->Find(L"SCSIPort")->type, platform::VT_UI1);
    EXPECT_EQ(drives[0]->Find(L"SCSIPort")->integer, 200);
    EXPECT_EQ(drives[0]->Find(L"SCSIBus"), nullptr);
    EXPECT_EQ(Int32(*drives[0], L"SCSITargetId"), 2);
    // The PnP id takes the descriptor's vendor and product, upper-cased and with underscores for
    // spaces.
    EXPECT_TRUE(Text(*drives[0], L"PNPDeviceID").starts_with(L"SCSI\\DISK&VEN_AMD&PROD_2+0_STRIPE/RAID0\\4&"));
    const auto drivers = Objects(contents, L"Win32_PnPSignedDriver");
    ASSERT_EQ(drivers.size(), 1u);
    // The remove entry matched nothing, so the derived driver stays, carrying the file's
    // driverVersion.
    EXPECT_EQ(Text(*drivers[0], L"DriverVersion"), L"9.2.0.120");
    // The scsi-kind controller derives no IDE controller, so the one listed is the file's own
    // object, along with its own association.
    EXPECT_EQ(Objects(contents, L"Win32_IDEController").size(), 1u);
    EXPECT_EQ(Associations(contents, L"Win32_IDEControllerDevice").size(), 1u);

    // A drive behind an IEEE 1394 bridge.
    sim::Machine firewire;
    // This reader returns 512 zero bytes for any file, so id.bin loads.
    ASSERT_TRUE(sim::LoadMachineJson(firewire, R"({"controllers": [{"kind": "1394", "name": "1394 OHCI Compliant Host Controller",
        "deviceId": "PCI\\VEN_1106&DEV_3044\\4&1", "disks": [{"below": {"kind": "bridge", "family": "sat",
        "identify": "id.bin"}, "descriptor": {"vendor": "OXFORD", "product": "IDE Device"}}]}]})",
                                     [](std::string_view, std::size_t) { return sim::DataFileRead{std::vector<std::uint8_t>(512), {}}; })
                    .ok);
    const sim::WmiContents firewireContents = firewire.wmi().Contents();
    const auto firewireDrives = Objects(firewireContents, L"Win32_DiskDrive");
    ASSERT_EQ(firewireDrives.size(), 1u);
    EXPECT_EQ(Text(*firewireDrives[0], L"InterfaceType"), L"1394");
    // The model is the descriptor's vendor and product followed by " IEEE 1394 SBP2 Device".
    EXPECT_EQ(Text(*firewireDrives[0], L"Model"), L"OXFORD IDE Device IEEE 1394 SBP2 Device");
    EXPECT_EQ(Objects(firewireContents, L"Win32_1394Controller").size(), 1u);
    EXPECT_EQ(Associations(firewireContents, L"Win32_1394ControllerDevice").size(), 1u);
    EXPECT_EQ(firewire.storage().Disk(0)->Identity().bus, sim::StorageBus::Ieee1394);

    sim::Machine bare;
    // With derive set to false, the disk exists but no WMI object at all is derived from it.
    ASSERT_TRUE(sim::LoadMachineJson(bare, R"({"devices": [{"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive0",
                                                   "sectors": 64}], "wmi": {"derive": false}})",
                                     [](std::string_view, std::size_t) { return sim::DataFileRead{{}, "is missing"}; })
                    .ok);
    EXPECT_TRUE(bare.wmi().Contents().objects.empty());
}

}  // namespace
