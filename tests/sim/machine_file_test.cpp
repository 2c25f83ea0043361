/*
 * Tests that load machine descriptions from JSON text or from files on the host and then check the
 * resulting sim::Machine through its own accessors, its storage topology and platform calls. JSON
 * given as text goes through LoadMachineJson, with BlockFiles standing in for the data-file
 * reader. Files on disk go through LoadMachineFile, which finds data files beside the machine
 * file. Many of the tests hold lists of bad inputs. Each bad input must give exactly one line of
 * error, starting with the file's name and naming the place in the file and the field. Checks that
 * need a running machine open devices on it inside a sim::ScopedActiveMachine, so the platform
 * calls reach the loaded machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/disk_image.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/silicon_image_miniport.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/machine_file.h"

namespace {

// Data files of a test: marked blocks, and blocks one byte short and one byte long.
sim::DataFileRead BlockFiles(std::string_view name, std::size_t limit) {
    // Each name maps to fixed contents: three 512-byte blocks filled with 0x11, 0x22 and 0x33 so
    // that tests can tell them apart, a 511-byte and a 4096-byte block that are too short and too
    // long for 512, and a 2048-byte image.
    const std::map<std::string_view, std::vector<std::uint8_t>> files = {
        {"id.bin", std::vector<std::uint8_t>(512, 0x11)},   {"data.bin", std::vector<std::uint8_t>(512, 0x22)},
        {"thr.bin", std::vector<std::uint8_t>(512, 0x33)},  {"short.bin", std::vector<std::uint8_t>(511, 0)},
        {"long.bin", std::vector<std::uint8_t>(4096, 0)},   {"image.bin", std::vector<std::uint8_t>(2048, 0x44)},
    };
    // A name not in the map gives no bytes and the text "is missing", which the loader builds into
    // its message (the "gone.img" case expects "\"gone.img\"" and "is missing").
    const auto found = files.find(name);
    if (found == files.end()) return {{}, "is missing"};
    // The stored vector is copied here, so cutting it down below never changes the map.
    std::vector<std::uint8_t> bytes = found->second;
    bytes.resize(std::min(bytes.size(), limit + 1));  // a reader never reads further
    // The result is limit + 1 bytes at most, so a reader can still see that a file is too long.
    // For example, long.bin read with a limit of 512 gives 513 bytes, which is not 512, so it is
    // refused. short.bin gives all of its 511 bytes.
    return {bytes, {}};
}

// small.json lies in the test data folder. The checks cover its Windows version fields, the
// program path, the clock, two registry values and two disks.
TEST(MachineFile, LoadsVersionProgramClockAndDisks) {
    sim::Machine machine;
    const auto result = sim::LoadMachineFile(machine, OCULON_TEST_DATA_DIR "/machines/small.json");
    ASSERT_TRUE(result.ok) << result.error;

    EXPECT_EQ(machine.version().major, 5u);
    EXPECT_EQ(machine.version().minor, 1u);
    EXPECT_EQ(machine.version().servicePackMajor, 2);
    EXPECT_FALSE(machine.version().is64Bit);
    EXPECT_EQ(machine.ModulePath(), L"C:\\Program Files\\Oculon\\Oculon.exe");
    EXPECT_EQ(machine.clock().NowMilliseconds(), 123456u);
    EXPECT_EQ(machine.registry().String("HKEY_CURRENT_USER\\Software\\Quillmont", "Theme"), "dark");
    EXPECT_EQ(machine.registry().String("HKEY_USERS\\.DEFAULT", "Locale"), "0409") << "a root key in any case";

    // FindDevice looks devices up by their "\\.\" path. The cast is null when the device is there
    // but is not a DiskImage, and ASSERT_NE stops the test in that case as well.
    auto disk0 = std::dynamic_pointer_cast<sim::DiskImage>(machine.FindDevice(L"\\\\.\\PhysicalDrive0"));
    ASSERT_NE(disk0, nullptr);
    EXPECT_EQ(disk0->SectorCount(), 1u);  // the image's bytes, rounded up to a sector
    const auto bytes = disk0->Bytes(0, 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "sector");

    auto disk1 = std::dynamic_pointer_cast<sim::DiskImage>(machine.FindDevice(L"\\\\.\\PhysicalDrive1"));
    ASSERT_NE(disk1, nullptr);
    // The second disk's count of 2048 comes from the file, unlike the first, whose count comes
    // from its image size.
    EXPECT_EQ(disk1->SectorCount(), 2048u);
}

TEST(MachineFile, LoadsTheShortFormsOfAtaDrivesInternalAndBehindBridges) {
    sim::Machine machine;
    const char* json = R"({"devices": [
        {"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin", "smart": "data.bin",
         "thresholds": "thr.bin", "answersAt": ["A0", "B0"], "asleep": true, "ataPassThrough": false},
        {"kind": "usb-ata-disk", "bridge": "sat", "path": "\\\\.\\PhysicalDrive1", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "asm1352r", "path": "\\\\.\\PhysicalDrive2", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "sunplus", "path": "\\\\.\\PhysicalDrive3", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "io-data", "path": "\\\\.\\PhysicalDrive4", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "logitec", "path": "\\\\.\\PhysicalDrive5", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "bridge-pr", "path": "\\\\.\\PhysicalDrive6", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "jmicron", "path": "\\\\.\\PhysicalDrive7", "identify": "id.bin"},
        {"kind": "usb-ata-disk", "bridge": "cypress", "path": "\\\\.\\PhysicalDrive8", "identify": "id.bin",
         "smartEnabled": false}
    ]})";
    // The identify, smart and thresholds names all resolve through BlockFiles, so the drive's
    // blocks carry that reader's fill bytes.
    const auto result = sim::LoadMachineJson(machine, json, BlockFiles);
    ASSERT_TRUE(result.ok) << result.error;

    auto internal = std::dynamic_pointer_cast<sim::AtaPhysicalDrive>(machine.FindDevice(L"\\\\.\\PhysicalDrive0"));
    ASSERT_NE(internal, nullptr);
    sim::AtaDrive& drive = internal->Drive();
    EXPECT_EQ(drive.OwnBlocks().identify[0], 0x11);
    EXPECT_EQ(drive.OwnBlocks().smartData[511], 0x22);
    EXPECT_EQ(drive.OwnBlocks().thresholds[0], 0x33);
    // The file set "asleep": true. It did not set "smartEnabled", and the drive still reports
    // SMART as enabled.
    EXPECT_TRUE(drive.Asleep());
    EXPECT_TRUE(drive.SmartEnabled());
    // The drive is woken first, so that the command below, sent as seven register bytes, runs on a
    // drive that is awake and must complete with Done.
    drive.SetAsleep(false);
    EXPECT_EQ(drive.Execute({0, 0, 0, 0, 0, 0xB0, 0xEC}).outcome, sim::AtaReply::Outcome::Done);

    // The order matches the JSON list: PhysicalDrive1 to PhysicalDrive8 are the bridges sat,
    // asm1352r, sunplus, io-data, logitec, bridge-pr, jmicron and cypress.
    const sim::BridgeFamily families[] = {sim::BridgeFamily::Sat,     sim::BridgeFamily::Asm1352r,
                                          sim::BridgeFamily::Sunplus, sim::BridgeFamily::IoData,
                                          sim::BridgeFamily::Logitec, sim::BridgeFamily::BridgePr,
                                          sim::BridgeFamily::JMicron, sim::BridgeFamily::Cypress};
    // i runs from 0 to 7, while the drive number is i + 1, because PhysicalDrive0 is the internal
    // drive.
    for (int i = 0; i < 8; ++i) {
        const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(i + 1);
        auto bridge = std::dynamic_pointer_cast<sim::UsbAtaBridge>(machine.FindDevice(path));
        ASSERT_NE(bridge, nullptr) << i;
        EXPECT_EQ(bridge->Family(), families[i]);
        // These entries name only "identify", so each bridge's smartData block is left as all zero
        // bytes.
        EXPECT_EQ(bridge->Drive().OwnBlocks().smartData[0], 0) << "a block no file names stays zero";
    }
    // Only the cypress entry sets "smartEnabled": false. The loop above did not check this flag,
    // so it is checked here for drive 8 alone.
    EXPECT_FALSE(std::dynamic_pointer_cast<sim::UsbAtaBridge>(machine.FindDevice(L"\\\\.\\PhysicalDrive8"))
                     ->Drive()
                     .SmartEnabled());
    // The short forms sit on standard controllers: the internal drive on a SATA port, every
    // bridge behind the USB controller.
    const auto controllers = machine.storage().Controllers();
    // There are nine devices but only two controllers, because all eight bridges share the one USB
    // controller.
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].info.kind, sim::ControllerKind::Ide);
    EXPECT_EQ(controllers[1].info.kind, sim::ControllerKind::Usb);
}

TEST(MachineFile, LoadsControllersWithTheirDisksAndVolumes) {
    sim::Machine machine;
    const char* json = R"({
      "controllers": [
        {"kind": "scsi", "name": "Silicon Image SiI 3132 SATALink Controller", "deviceId": "PCI\\VEN_1095&DEV_3132\\4&1",
         "port": 3, "deviceName": "\\Device\\Scsi\\SI31321", "linked": false,
         "disks": [{"drive": 4, "path": 1, "target": 2, "below": {"kind": "ata", "identify": "id.bin", "bus": "ata"},
                    "descriptor": {"vendor": "ATA", "serial": null}}]},
        {"kind": "usb", "name": "USB xHCI Compliant Host Controller", "deviceId": "PCI\\VEN_8086&DEV_A12F\\3&2",
         "disks": [{"usb": {"vendorId": "152d", "productId": "0578", "serial": "ABC"},
                    "below": {"kind": "bridge", "family": "jmicron", "identify": "id.bin"},
                    "geometry": {"mediaType": "removable"}}]}
      ],
      "volumes": [{"letter": "e:", "extents": [{"disk": 0, "length": 1024}]},
                  {"letter": "F", "type": "cdrom"}]
    })";
    // The SCSI controller's disk asks for drive 4. The USB disk gives no number, so the loader
    // picks one.
    const auto result = sim::LoadMachineJson(machine, json, BlockFiles);
    ASSERT_TRUE(result.ok) << result.error;

    sim::StorageTopology& storage = machine.storage();
    const auto disks = storage.Disks();
    // Disks() lists the disks by drive number. The USB disk, listed second in the file, takes
    // drive 0 and comes first here.
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].drive, 0);  // the lowest free number
    // "152d" is read as hexadecimal, into 0x152D.
    EXPECT_EQ(disks[0].usb->vendorId, 0x152D);
    EXPECT_EQ(disks[0].usb->serial, L"ABC");
    EXPECT_EQ(disks[1].drive, 4);
    // The address is the controller's port 3, then the disk's path 1 and target 2. The last value
    // is not given in the file and comes out as 0.
    EXPECT_EQ(disks[1].address, (sim::ScsiAddress{3, 1, 2, 0}));
    EXPECT_EQ(disks[1].disk->Identity().vendor, "ATA");
    // "serial": null in the descriptor leaves the serial unset rather than empty.
    EXPECT_EQ(disks[1].disk->Identity().serial, std::nullopt);
    EXPECT_EQ(disks[1].disk->Identity().bus, sim::StorageBus::Ata);
    // The port found through the disk's controller must hold that same disk at path 1, target 2.
    const auto port = storage.Port(disks[1].controller);
    EXPECT_EQ(port->Target(1, 2), disks[1].disk);
    // Reached through its device name, not as "\\.\Scsi3:".
    EXPECT_EQ(machine.FindDevice(L"\\\\.\\Scsi3:"), nullptr);
    // With "linked": false, the port can be reached only by the device name the file gave it.
    EXPECT_EQ(machine.deviceNames().DeviceAt(L"\\Device\\Scsi\\SI31321"), port);

    // The GetDriveTypeW calls below go through the platform layer. They are made while this object
    // lives, so they answer for the loaded machine.
    sim::ScopedActiveMachine active(machine);
    // Volume "e:" is stored as E. Its one extent lies on disk 0, the USB disk whose geometry says
    // "removable", so E: is removable. F: has no extents and takes its type straight from "cdrom".
    EXPECT_EQ(platform::GetDriveTypeW(L"E:\\"), platform::DRIVE_REMOVABLE);
    EXPECT_EQ(platform::GetDriveTypeW(L"F:\\"), platform::DRIVE_CDROM);
    ASSERT_NE(storage.Volume(L'E'), nullptr);
    // The length of 1024 comes straight from the volume's first extent in the file.
    EXPECT_EQ(storage.Volume(L'E')->Extents()[0].length, 1024u);
}

// A miniport request in place on "\\.\ScsiN:": SRB_IO_CONTROL (28, signature, control code,
// length after the header) and the bytes after it.
std::vector<std::uint8_t> SendMiniport(int port, std::string_view signature, std::uint32_t controlCode,
                                       std::vector<std::uint8_t> request) {
    // Fills in the 28-byte header in place and leaves the caller's bytes after it. Byte 0 is the
    // header length, the signature starts at byte 4, and both numbers are written low byte first.
    // For a 557-byte request, the length at bytes 24 to 27 is 529 = 0x211, so byte 24 holds 0x11
    // and byte 25 holds 0x02.
    request[0] = 28;
    // A signature of fewer than eight characters, such as "CSMIALL", leaves the rest of its eight
    // bytes at the zeros the caller's vector started with.
    std::copy(signature.begin(), signature.end(), request.begin() + 4);
    for (int i = 0; i < 4; ++i) {
        request[16 + i] = static_cast<std::uint8_t>(controlCode >> (8 * i));
        request[24 + i] = static_cast<std::uint8_t>((request.size() - 28) >> (8 * i));
    }
    // The port number becomes the name "\\.\ScsiN:". Port 2 opens "\\.\Scsi2:". ScopedHandle takes
    // charge of the handle the call returns.
    platform::ScopedHandle device(platform::CreateFileW((L"\\\\.\\Scsi" + std::to_wstring(port) + L":").c_str(),
                                                        platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                        platform::OPEN_EXISTING, 0));
    platform::DWORD returned = 0;
    const auto size = static_cast<platform::DWORD>(request.size());
    // The same buffer is sent and received, so the miniport's answer replaces the request. A
    // failed call gives an empty vector, which the callers' size checks then catch.
    if (!platform::DeviceIoControl(device.get(), 0x4D008, request.data(), size, request.data(), size, &returned)) {
        return {};
    }
    return request;
}

TEST(MachineFile, LoadsTheMiniportDriversOfControllers) {
    sim::Machine machine;
    const char* json = R"({
      "controllers": [
        {"kind": "scsi", "name": "Promise FastTrak", "deviceId": "PCI\\VEN_105A&DEV_3F20\\4&1", "port": 2,
         "miniport": {"kind": "scsidisk"},
         "disks": [{"target": 1, "below": {"kind": "ata", "identify": "id.bin"}}]},
        {"kind": "scsi", "name": "Silicon Image SiI 3112", "deviceId": "PCI\\VEN_1095&DEV_3112\\4&2", "port": 3,
         "deviceName": "\\Device\\Scsi\\SI31121", "linked": false, "miniport": {"kind": "silicon-image"}},
        {"kind": "scsi", "name": "Intel RAID", "deviceId": "PCI\\VEN_8086&DEV_2822\\4&3", "port": 4,
         "miniport": {"kind": "csmi", "driver": "rcraid", "maxPhysicalDrives": 8,
                      "phys": [{"port": 0, "phy": 0, "sasAddress": "5000C500123456aB", "drive": {"identify": "id.bin",
                                "smart": "data.bin"}},
                               {"port": 1, "phy": 1}],
                      "raidSets": [[1, 0]]}},
        {"kind": "scsi", "name": "LSI MegaRAID SAS", "deviceId": "PCI\\VEN_1000&DEV_0079\\4&4", "port": 5,
         "miniport": {"kind": "megaraid", "disks": [{"deviceId": 264, "drive": {"identify": "id.bin"}},
                                                    {"deviceId": 32, "deviceType": 13}]}}
      ]
    })";
    // The four controllers use ports 2 to 5, and each is given a different miniport kind. Port 3
    // is named only by its device name, since it is not linked.
    const auto result = sim::LoadMachineJson(machine, json, BlockFiles);
    ASSERT_TRUE(result.ok) << result.error;
    sim::StorageTopology& storage = machine.storage();
    const auto controllers = storage.Controllers();
    ASSERT_EQ(controllers.size(), 4u);
    // Personality() holds the miniport the file chose. Each cast checks the kind in the order the
    // controllers are listed.
    EXPECT_NE(std::dynamic_pointer_cast<sim::ScsiDiskMiniport>(controllers[0].port->Personality()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<sim::SiliconImageMiniport>(controllers[1].port->Personality()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<sim::CsmiMiniport>(controllers[2].port->Personality()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<sim::MegaRaidMiniport>(controllers[3].port->Personality()), nullptr);

    sim::ScopedActiveMachine active(machine);
    // The SCSIDISK identify of target 1.
    std::vector<std::uint8_t> scsiDisk(557);
    scsiDisk[38] = 0xEC;
    scsiDisk[40] = 1;
    const auto identify = SendMiniport(2, "SCSIDISK", 0x1B0501, scsiDisk);
    ASSERT_EQ(identify.size(), 557u);
    // Bytes 44 to 555 are the 512 identify bytes. They must be id.bin's 0x11 fill, which shows the
    // request reached the ATA disk at target 1.
    EXPECT_EQ(std::vector<std::uint8_t>(identify.begin() + 44, identify.begin() + 556), std::vector<std::uint8_t>(512, 0x11));
    // The CSMI driver's name and its phys, the first with the SAS address and its drive.
    const auto driver = SendMiniport(4, "CSMIALL", 1, std::vector<std::uint8_t>(202));
    // The driver name starts right after the header, at byte 28, and is read as a text ending in a
    // zero byte. It must be the "rcraid" the file gave.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(driver.data() + 28)), "rcraid");
    const auto phys = SendMiniport(4, "CSMISAS", 20, std::vector<std::uint8_t>(2080));
    ASSERT_EQ(phys.size(), 2080u);
    // Byte 28 counts the phys: the file listed two.
    EXPECT_EQ(phys[28], 2);
    // Phy entries start at byte 32, and the SAS address is the 8 bytes at offset 48 of the first
    // entry. "5000C500123456aB" comes back most significant byte first, and its mixed-case digits
    // are accepted.
    EXPECT_EQ(std::vector<std::uint8_t>(phys.begin() + 32 + 48, phys.begin() + 32 + 56),
              (std::vector<std::uint8_t>{0x50, 0x00, 0xC5, 0x00, 0x12, 0x34, 0x56, 0xAB}));
    // The second entry begins 64 bytes after the first. The byte at its offset 28 must be 1,
    // matching the 1 the file gave that phy.
    EXPECT_EQ(phys[32 + 64 + 28], 1);
    // The file's single set [1, 0] makes the count 1, and maxPhysicalDrives 8 is reported at byte
    // 64.
    const auto raid = SendMiniport(4, "CSMIARY", 10, std::vector<std::uint8_t>(128));
    EXPECT_EQ(raid[28], 1) << "one RAID set";
    EXPECT_EQ(raid[64], 8) << "its maximum of physical drives";
    // The MegaRAID list: two disks, the first with device id 264.
    std::vector<std::uint8_t> list(4284);
    list[28] = 0x05;
    list[28 + 21] = 0x04;  // data length 1024
    list[28 + 27] = 0x02;  // the physical-disk list
    list[28 + 26] = 0x01;
    list.resize(1024 + 216);
    const auto disks = SendMiniport(5, "LSILOGIC", 0, list);
    ASSERT_FALSE(disks.empty());
    // Byte 192 counts the disks: the file listed two. Each disk's entry starts at byte 196 and
    // takes 24 bytes.
    EXPECT_EQ(disks[192], 2);
    // The device id is read low byte first. 264 = 0x108, so byte 196 holds 0x08 and byte 197 holds
    // 0x01.
    EXPECT_EQ(disks[196] | (disks[197] << 8), 264);
    // Byte 6 of the second entry is its deviceType, 13 as the file set it. The first disk gave no
    // deviceType.
    EXPECT_EQ(disks[196 + 24 + 6], 13);
}

// A single bad input and the pieces of text its message must contain.
struct BadFile {
    const char* json;
    std::vector<const char*> parts;  // what the message must say besides the file's name
};

TEST(MachineFile, EachProblemGetsOneMessageNamingThePlaceAndTheField) {
    // Each entry should fail on one problem only. Limits in the messages are checked by their
    // numbers. With a sectorSize of 4096, the highest sector count is 2251799813685247 = 2^51 - 1,
    // because 2^51 × 4096 = 2^63, so 2^62 sectors is refused.
    const BadFile cases[] = {
        {"[1, 2]", {"must hold one object"}},
        {"{ not json", {"is not valid JSON", "line 1"}},
        {R"({"devicse": []})", {"\"devicse\"", "is not a field"}},
        {R"({"devices": {}})", {"\"devices\"", "must be a list"}},
        {R"({"devices": [7]})", {"devices[0]", "must be an object"}},
        {R"({"devices": [{"kind": "teapot", "path": "\\\\.\\X"}]})", {"devices[0]", "\"kind\" must be \"disk\""}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "image": "gone.img"}]})",
         {"devices[0] (\\\\.\\X)", "\"image\"", "\"gone.img\"", "is missing"}},
        {R"({"devices": [{"kind": "disk", "path": "X", "sectors": 1}]})", {"\"path\"", "\\\\.\\name"}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectors": -1}]})",
         {"devices[0] (\\\\.\\X)", "\"sectors\"", "whole number from 1"}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectors": 2.5}]})", {"\"sectors\"", "whole number"}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectorSize": 4096, "sectors": 4611686018427387904}]})",
         {"\"sectors\"", "whole number from 1 to 2251799813685247"}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectorSize": 1000, "sectors": 1}]})",
         {"\"sectorSize\"", "power of two"}},
        {R"({"devices": [{"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive0", "sectors": 1, "geometry": {"mediaType": "tape"}}]})",
         {".geometry", "\"mediaType\"", "\"fixed\", \"removable\" or a MEDIA_TYPE number"}},
        {R"({"devices": [{"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive0", "sectors": 1, "geometry": {"mediaType": 4294967296}}]})",
         {".geometry", "\"mediaType\"", "from -2147483648 to 2147483647"}},
        {R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectors": 2, "image": "image.bin"}]})",
         {"\"image\"", "larger than the disk"}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "smart": "data.bin"}]})",
         {"devices[0] (\\\\.\\PhysicalDrive0)", "\"identify\" is missing"}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "short.bin"}]})",
         {"\"identify\"", "\"short.bin\"", "not 512 bytes long"}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin", "smart": "long.bin"}]})",
         {"\"smart\"", "\"long.bin\"", "not 512 bytes long"}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin", "answersAt": ["C0"]}]})",
         {"\"answersAt\"", "not \"C0\""}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\Disk0", "identify": "id.bin"}]})",
         {"\"path\"", "PhysicalDriveN"}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin", "smartEnable": false}]})",
         {"\"smartEnable\"", "is not a field"}},
        {R"({"devices": [{"kind": "usb-ata-disk", "bridge": "usb9", "path": "\\\\.\\PhysicalDrive0", "identify": "id.bin"}]})",
         {"\"bridge\"", "\"usb9\""}},
        {R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive1", "identify": "id.bin"},
                         {"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive1", "identify": "id.bin"}]})",
         {"devices[1]", "drive 1", "devices[0]"}},
        {R"({"windows": {"major": 8589934592}})", {"windows", "\"major\"", "from 0 to 4294967295"}},
        {R"({"windows": {"servicePack": 70000}})", {"windows", "\"servicePack\"", "from 0 to 65535"}},
        {R"({"windows": {"is64Bit": 1}})", {"\"is64Bit\"", "true or false"}},
        {R"({"tickCount": -5})", {"\"tickCount\"", "from 0 to 18446744073709551615"}},
        {R"({"tickCount": "10"})", {"\"tickCount\"", "whole number"}},
        // A number no integer holds is refused, never converted; one the reader cannot hold is
        // still the problem of its field.
        {R"({"tickCount": 1e300})", {"\"tickCount\"", "whole number"}},
        {R"({"tickCount": 18446744073709551616})", {"\"tickCount\"", "from 0 to 18446744073709551615"}},
        {R"({"windows": {"build": -1.5e20}})", {"\"build\"", "whole number"}},
        {R"({"tickCount": 1e400})", {"test.json: \"tickCount\" holds a number too large to be read"}},
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y",
                              "disks": [{}, {"below": {"kind": "sectors", "sectors": -1e400}}]}]})",
         {"controllers[0].disks[1].below: \"sectors\"", "too large"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "csmi", "phys": [{}], "raidSets": [[0], [0, 1e999]]}}]})",
         {"controllers[0].miniport: \"raidSets\"", "too large"}},
        {R"({"program": "C:\\..\\Oculon.exe"})", {"\"program\"", "\"..\""}},
        {R"({"program": "C:\\Oculon/Oculon.exe"})", {"\"program\"", "\"/\""}},
        {R"({"program": "D:\\Oculon.exe"})", {"\"program\"", "drive D:"}},
        {R"({"program": "/usr/bin/Oculon"})", {"\"program\"", "full path"}},
        {R"({"program": "C:\\Oculon\\"})", {"\"program\"", "folder"}},
        {R"({"controllers": [{"kind": "sata", "name": "x", "deviceId": "y"}]})", {"controllers[0]", "\"kind\" must be"}},
        {R"({"controllers": [{"kind": "ide", "deviceId": "y"}]})", {"controllers[0]", "\"name\" is missing"}},
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y", "port": 256}]})", {"\"port\"", "from 0 to 255"}},
        {R"({"controllers": [{"kind": "ide", "name": "a", "deviceId": "y", "port": 1},
                             {"kind": "scsi", "name": "b", "deviceId": "z", "port": 1}]})",
         {"controllers[1] (\"b\")", "port 1", "controllers[0]"}},
        {R"({"controllers": [{"kind": "usb", "name": "x", "deviceId": "y",
                              "disks": [{"below": {"kind": "ata", "identify": "id.bin"}}]}]})",
         {"controllers[0] (\"x\").disks[0] (\\\\.\\PhysicalDrive0).below", "\"kind\"", "bridge"}},
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y",
                              "disks": [{"below": {"kind": "bridge", "family": "sat", "identify": "id.bin"}}]}]})",
         {"\"kind\"", "USB or 1394"}},
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y",
                              "disks": [{"target": 0, "below": {"kind": "sectors", "sectors": 8}},
                                        {"target": 0, "below": {"kind": "sectors", "sectors": 8}}]}]})",
         {"disks[1] (\\\\.\\PhysicalDrive1)", "\"target\"", "another disk"}},
        {R"({"controllers": [{"kind": "ide", "name": "x", "deviceId": "y",
                              "disks": [{"below": {"kind": "sectors", "sectors": 8}, "unreadableSectors": [8]}]}]})",
         {"\"unreadableSectors\"", "from 0 to 7"}},
        {R"({"controllers": [{"kind": "usb", "name": "x", "deviceId": "y",
                              "disks": [{"usb": {"vendorId": "12345"}, "below": {"kind": "sectors", "sectors": 8}}]}]})",
         {".usb", "\"vendorId\"", "hexadecimal"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "miniport": {"kind": "aacraid"}}]})",
         {"controllers[0] (\"x\").miniport", "\"kind\" must be"}},
        {R"({"controllers": [{"kind": "usb", "name": "x", "deviceId": "y", "miniport": {"kind": "scsidisk"}}]})",
         {"\"miniport\"", "is not a field"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "miniport": {"kind": "scsidisk", "phys": []}}]})",
         {".miniport", "\"phys\"", "is not a field"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "csmi", "phys": [{"sasAddress": "50"}]}}]})",
         {".miniport.phys[0]", "\"sasAddress\"", "16 hexadecimal digits"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "csmi", "phys": [{"port": 1}], "raidSets": [[0, 1]]}}]})",
         {".miniport", "\"raidSets\"", "0 to 0"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "csmi", "phys": [{"drive": {"smart": "data.bin"}}]}}]})",
         {".miniport.phys[0].drive", "\"identify\" is missing"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "megaraid", "disks": [{"deviceId": 65536}]}}]})",
         {".miniport.disks[0]", "\"deviceId\"", "from 0 to 65535"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "miniport": {"kind": "megaraid", "disks": [{"deviceType": 0}]}}]})",
         {".miniport.disks[0]", "\"deviceId\" is missing"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "miniport": {"kind": "intel-rst", "disks": []}}]})",
         {".miniport", "\"disks\"", "is not a field"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y",
                              "disks": [{"below": {"kind": "nvme", "controller": "long.bin"}}]}]})",
         {"controllers[0] (\"x\").disks[0] (\\\\.\\PhysicalDrive0).below", "\"healthLog\" is missing"}},
        {R"({"controllers": [{"kind": "usb", "name": "x", "deviceId": "y",
                              "disks": [{"below": {"kind": "nvme-bridge", "family": "realtek", "controller": "long.bin"}}]}]})",
         {".below", "\"healthLog\" is missing"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "pcieLink": [4, 4]}]})",
         {"controllers[0] (\"x\")", "\"pcieLink\"", "must be an object"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "pcieLink": {"maxSpeed": 0}}]})",
         {"controllers[0] (\"x\").pcieLink", "\"maxSpeed\"", "from 1 to 255"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "pcieLink": {"currentWidth": 256}}]})",
         {".pcieLink", "\"currentWidth\"", "from 1 to 255"}},
        {R"({"controllers": [{"kind": "scsi", "name": "x", "deviceId": "y", "pcieLink": {"speed": 4}}]})",
         {".pcieLink", "\"speed\"", "is not a field"}},
        {R"({"volumes": [{"letter": "CD"}]})", {"volumes[0]", "\"letter\"", "A to Z"}},
        {R"({"volumes": [{"letter": "C", "extents": [{"disk": 0, "length": 1}]}]})",
         {"volumes[0] (C:).extents[0]", "\"disk\"", "drive 0"}},
        {R"({"devices": [{"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive0", "sectors": 8}],
             "volumes": [{"letter": "C", "extents": [{"disk": 0, "offset": 4096, "length": 1}]}]})",
         {"\"length\"", "past the end of drive 0"}},
        {R"({"volumes": [{"letter": "C"}, {"letter": "c:"}]})", {"volumes[1]", "another volume"}},
        {R"({"wmi": {"objects": [{"class": "Win32_DiskDrive", "properties": {"Index": 4294967296}}]}})",
         {"wmi.objects[0]", "\"properties.Index\"", "-2147483648 to 2147483647"}},
        {R"({"wmi": {"objects": [{"class": "X", "properties": {"Port": {"type": "ui1", "value": 300}}}]}})",
         {"\"properties.Port\"", "\"ui1\"", "from 0 to 255"}},
        {R"({"wmi": {"objects": [{"class": "X", "properties": {"P": {"type": "real", "value": 1}}}]}})",
         {"\"properties.P\"", "\"type\""}},
        {R"({"wmi": {"objects": [{"namespace": "root\\default", "class": "X"}]}})", {"\"namespace\"", "\"root\\cimv2\""}},
        {R"({"wmi": {"override": [{"class": "X", "where": {"A": "1", "B": "2"}, "set": {}}]}})",
         {"wmi.override[0]", "\"where\"", "one property"}},
        {R"({"registry": [{"key": "HKEY_CLASSES_ROOT\\X", "values": {"N": 5}}]})", {"registry[0]", "\"values\"", "texts"}},
        {R"({"registry": [{"key": "", "values": {"a": "b"}}]})", {"registry[0]", "\"key\" is empty"}},
        {R"({"registry": [{"key": "SOFTWARE\\Erasmark", "values": {"a": "b"}}]})",
         {"registry[0]", "\"key\" must start with a root key", "HKEY_LOCAL_MACHINE"}},
        {R"({"registry": [{"key": "HKEY_CLASSES_ROOTS\\X"}]})", {"registry[0]", "\"key\"", "root key"}},
        {R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])", {"nests", "deep"}},
    };
    // A new Machine for each case keeps the devices of one case from clashing with the next.
    for (const BadFile& c : cases) {
        sim::Machine machine;
        // The last argument names the input "test.json", so every message must start with that
        // name.
        const auto result = sim::LoadMachineJson(machine, c.json, BlockFiles, "test.json");
        EXPECT_FALSE(result.ok) << c.json;
        EXPECT_TRUE(result.error.starts_with("test.json: ")) << result.error;
        for (const char* part : c.parts) EXPECT_NE(result.error.find(part), std::string::npos) << result.error;
        // A message that runs past one line, or that gives more than one problem, fails here.
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
        // A message must never carry the JSON library's own exception text.
        EXPECT_EQ(result.error.find("json.exception"), std::string::npos) << "in the program's words: " << result.error;
    }
}

// Only lists and objects nest: brackets inside a text, after an escaped quote too, are the
// text's own, however many there are.
TEST(MachineFile, BracketsInsideTextsDoNotCountAsNesting) {
    // That is forty '[' and forty '{', as many as the deeply nested list the test above refuses.
    // They are put inside a text value, behind an escaped quote.
    std::string brackets(40, '[');
    brackets.append(40, '{');
    // Appended piece by piece: g++ 12 at -O3 takes a literal + std::string for an overlap
    // (-Wrestrict).
    std::string json = R"({"registry": [{"key": "HKEY_CURRENT_USER\\Software\\Quillmont", "values": {"Theme": "\")";
    json.append(brackets).append(R"("}}]})");
    sim::Machine machine;
    const auto result = sim::LoadMachineJson(machine, json, BlockFiles);
    ASSERT_TRUE(result.ok) << result.error;
    // The value is read back exactly, with the escaped quote first and then all eighty brackets.
    EXPECT_EQ(machine.registry().String("HKEY_CURRENT_USER\\Software\\Quillmont", "Theme"), std::string("\"").append(brackets));
}

// A machine file with data files on the host, in a folder of its own.
class MachineFileFolderTest : public ::testing::Test {
protected:
    // The data files are made in the machine file's own "drives" folder, and a copy of id.bin is
    // made in a sibling folder that lies outside it.
    MachineFileFolderTest() {
        std::filesystem::create_directories(folder_ / "drives");
        std::filesystem::create_directory(outside_);
        Write(folder_ / "drives" / "id.bin", std::string(512, '\x11'));
        Write(outside_ / "id.bin", std::string(512, '\x11'));
    }
    // Both folders are removed, the one outside as well, since the refused cases point into it.
    ~MachineFileFolderTest() override {
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(outside_);
    }

    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    // Each call rewrites machine.json with one ata-disk whose "identify" names the given file. It
    // loads into a new Machine, so earlier loads leave nothing behind.
    sim::MachineFileResult Load(const std::string& identify) {
        Write(folder_ / "machine.json",
              R"({"devices": [{"kind": "ata-disk", "path": "\\\\.\\PhysicalDrive0", "identify": ")" + identify + "\"}]}");
        sim::Machine machine;
        return sim::LoadMachineFile(machine, folder_ / "machine.json");
    }

    // machine_ is used only for its files root. It must stay declared before base_, because
    // members are set up in the order they are declared, and base_ reads it.
    sim::Machine machine_;
    const std::filesystem::path base_ = machine_.files().Root();
    const std::filesystem::path folder_ = base_ / "machine";
    const std::filesystem::path outside_ = base_ / "outside";
};

TEST_F(MachineFileFolderTest, DataFilesLieInsideTheMachineFilesFolder) {
    // The good case comes first, so each refusal below is known to come from its own name.
    EXPECT_TRUE(Load("drives/id.bin").ok);
    // The link is made after the good load. "link/id.bin" looks like a path inside the folder, but
    // it leads outside.
    std::filesystem::create_directory_symlink(outside_, folder_ / "link");
    const std::pair<std::string, const char*> refused[] = {
        {"../outside/id.bin", "\"..\""},
        {(outside_ / "id.bin").string(), "relative"},
        {"link/id.bin", "outside the machine file's folder"},
        {"drives", "is a folder"},
        {"drives\\\\id.bin", "\"/\""},
    };
    for (const auto& [name, problem] : refused) {
        const auto result = Load(name);
        EXPECT_FALSE(result.ok) << name;
        EXPECT_NE(result.error.find(problem), std::string::npos) << result.error;
        // Each refusal must also name the machine file's full path and devices[0], the entry that
        // named the file.
        EXPECT_NE(result.error.find((folder_ / "machine.json").string() + ": devices[0]"), std::string::npos) << result.error;
    }
}

TEST_F(MachineFileFolderTest, TheMachineFileItselfIsCheckedBeforeItIsRead) {
    sim::Machine machine;
    // The same Machine is used for all three calls. Each one fails before anything from its file
    // would be loaded.
    EXPECT_NE(sim::LoadMachineFile(machine, folder_).error.find("is a folder"), std::string::npos);
    EXPECT_NE(sim::LoadMachineFile(machine, folder_ / "none.json").error.find("no such file"), std::string::npos);
    const auto large = folder_ / "large.json";
    Write(large, "{}");
    // One byte over the limit is enough. The message must give the limit as 16 MiB and must not
    // come from reading the file.
    std::filesystem::resize_file(large, sim::kMaxMachineFileBytes + 1);
    const std::string tooLarge = sim::LoadMachineFile(machine, large).error;
    EXPECT_NE(tooLarge.find("larger than a machine file may be"), std::string::npos) << tooLarge;
    EXPECT_NE(tooLarge.find("(16 MiB)"), std::string::npos) << "the limit is told, the file left unread: " << tooLarge;
}

// A data file far larger than anything it may describe (a sparse file of 1 TiB) is refused
// for its size after reading no more than what it describes and one byte.
TEST_F(MachineFileFolderTest, ADataFileIsReadNoFurtherThanWhatItDescribes) {
    const auto huge = folder_ / "drives" / "huge.bin";
    Write(huge, "");
    // 1 << 40 is 1 TiB. resize_file only sets the file's length, so the checks depend on the
    // loader stopping after a few bytes.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
    const auto identify = Load("drives/huge.bin");
    // For identify, the reader needs 512 bytes and reads at most 513, which is enough to tell the
    // file is too long.
    EXPECT_NE(identify.error.find("\"identify\" names the data file \"drives/huge.bin\", which is not 512 bytes long"),
              std::string::npos)
        << identify.error;
    Write(folder_ / "machine.json",
          R"({"devices": [{"kind": "disk", "path": "\\\\.\\X", "sectors": 2, "image": "drives/huge.bin"}]})");
    sim::Machine machine;
    const auto image = sim::LoadMachineFile(machine, folder_ / "machine.json");
    // A disk of two sectors declares a far smaller size than the file, so the image is refused as
    // larger than the disk.
    EXPECT_NE(image.error.find("\"image\" names a data file larger than the disk"), std::string::npos) << image.error;
}

TEST(MachineFile, DemoMachineHasRealDrivesOnItsControllersAndVolumesOverThem) {
    sim::Machine machine;
    // This loads the demo's own machine file, so the drives it describes must match what this test
    // expects.
    const auto result = sim::LoadMachineFile(machine, OCULON_DEMO_DIR "/machine.json");
    ASSERT_TRUE(result.ok) << result.error;
    const auto disks = machine.storage().Disks();
    ASSERT_EQ(disks.size(), 6u);
    std::vector<int> ataDrives;
    std::vector<int> nvmeDrives;
    for (const auto& disk : disks) {
        // The NVMe check comes before the `continue`, so NVMe drives are counted even though they
        // are not ATA.
        if (disk.disk->LowerLayer()->Nvme() != nullptr) nvmeDrives.push_back(disk.drive);
        if (disk.disk->LowerLayer()->Ata() == nullptr) continue;
        ataDrives.push_back(disk.drive);
        // Identify checksums: the blocks are the drives' own.
        const sim::AtaBlock& identify = disk.disk->LowerLayer()->Ata()->OwnBlocks().identify;
        std::uint8_t sum = 0;
        for (const std::uint8_t byte : identify) sum = static_cast<std::uint8_t>(sum + byte);
        EXPECT_EQ(identify[510], 0xA5);
        EXPECT_EQ(sum, 0);
    }
    // Drives 2 and 4 are missing from this list because they have NVMe lower layers, not ATA ones.
    EXPECT_EQ(ataDrives, (std::vector<int>{0, 1, 3, 5}));
    EXPECT_EQ(nvmeDrives, (std::vector<int>{2, 4}));
    EXPECT_EQ(machine.storage().Disk(0)->Identity().bus, sim::StorageBus::Sata);
    EXPECT_EQ(machine.storage().Disk(2)->Identity().bus, sim::StorageBus::Nvme);
    // Drive 4 has an NVMe lower layer, yet like drive 3 it reports the USB bus, so the bus comes
    // from how the disk is attached.
    EXPECT_EQ(machine.storage().Disk(3)->Identity().bus, sim::StorageBus::Usb);
    EXPECT_EQ(machine.storage().Disk(4)->Identity().bus, sim::StorageBus::Usb);
    // There are six disks but five volumes, so the volume count is not tied to the disk count.
    EXPECT_EQ(machine.storage().Volumes().size(), 5u);
    EXPECT_EQ(machine.ModulePath(), L"C:\\Program Files\\Oculon\\Oculon.exe");
}

}  // namespace
