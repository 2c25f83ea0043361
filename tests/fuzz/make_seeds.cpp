// Writes the seeds of the targets whose input is what drivers and WMI answer: the simulated
// machine's drivers, holding the real drives of the fixtures, answer the engine's and Trackio's
// requests, and their replies are recorded in the form the targets read (reply_device.h,
// wmi_values_format.h). Run from the top of the tree:
//   build/fuzz/tests/fuzz/make_fuzz_seeds tests/fixtures/drives tests/fuzz/corpus
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/discovery/physical_drive_scan.h"
#include "rawdisk/geometry_record.h"
#include "reply_device.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/csmi_miniport.h"
#include "sim/devices/megaraid_miniport.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/scsi_port.h"
#include "sim/machine.h"
#include "wmi_values_format.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace oculon;

fs::path gDrives;  // the fixtures' drives folder, set once from the command line
// The corpus root; each target's seeds go into a subfolder named after the target.
fs::path gCorpus;

// Reads a whole file. A file that cannot be opened ends the program with status 1, so no seed is
// ever written from a missing fixture.
Bytes ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts the file to N bytes or zero-pads it. For example, with N = 512 a 300-byte file gains 212
// zeros and a 600-byte file loses its last 88 bytes.
template <std::size_t N>
std::array<std::uint8_t, N> Block(const fs::path& file) {
    const Bytes bytes = ReadFile(file);
    std::array<std::uint8_t, N> block{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), block.begin());
    return block;
}

// The ATA drives of the fixtures, by folder name.
std::shared_ptr<sim::AtaDrive> AtaDrive(const std::string& name) {
    // Each ATA fixture folder holds identify.bin, smart.bin and thresholds.bin, read as the
    // drive's three 512-byte blocks.
    const fs::path folder = gDrives / "ata-libatasmart" / "drives" / name;
    return std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{
        Block<512>(folder / "identify.bin"), Block<512>(folder / "smart.bin"), Block<512>(folder / "thresholds.bin")});
}

// One NVMe drive: a 4096-byte controller identify, one 4096-byte namespace identify and a 512-byte
// health log, all from the nvme-ecclesia fixtures.
sim::NvmeDrive::Data NvmeData() {
    const fs::path folder = gDrives / "nvme-ecclesia";
    sim::NvmeDrive::Data data;
    data.controller = Block<4096>(folder / "PM1733-class.id-ctrl.bin");
    data.namespaces.assign(1, Block<4096>(folder / "PM1733-class.id-ns-8.bin"));
    data.healthLog = Block<512>(folder / "unnamed-ssd.smart-log.bin");
    return data;
}

// Writes CORPUS/target/name.bin, creating the folder as needed, and prints the path and size.
void Write(const std::string& target, const std::string& name, const Bytes& seed) {
    const fs::path folder = gCorpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / (name + ".bin"), std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                                   static_cast<std::streamsize>(seed.size()));
    std::printf("%s/%s.bin: %zu bytes\n", target.c_str(), name.c_str(), seed.size());
}

// Runs `requests` on a machine where `path` is a recorder in front of the device `setUp` makes
// at `realPath`, and gives the replies as recorded.
Bytes Record(const std::wstring& path, const std::wstring& realPath,
             const std::function<void(sim::Machine&)>& setUp, const std::function<void()>& requests, Bytes seed = {}) {
    // A fresh machine for each recording, active while the requests run, so the engine's platform
    // calls reach it.
    sim::Machine machine;
    sim::ScopedActiveMachine active(machine);
    setUp(machine);
    // The recorder sits at `path` in front of the real device found at realPath. `seed` comes back
    // holding any leading bytes it was given, followed by the replies.
    machine.AddDevice(path, std::make_shared<fuzz::RecordingDevice>(machine.FindDevice(realPath), seed));
    requests();
    return seed;
}

// ---- CSMI and MegaRAID: the controller on port 3, recorded as port 0 ----

std::array<std::uint8_t, 8> SasAddress(std::uint8_t port) { return {0x50, 0x01, port, 0x00, 0x00, 0x00, 0x00, 0x07}; }

// Adds a SCSI controller on port 3 and gives its port the driver personality passed in; the
// returned port is the one the recordings front as Scsi0.
std::shared_ptr<sim::ScsiPort> AddRaidController(sim::Machine& machine, std::shared_ptr<sim::PortPersonality> driver) {
    sim::StorageTopology& storage = machine.storage();
    const auto id = storage.AddController(
        {sim::ControllerKind::Scsi, L"RAID Controller", L"PCI\\VEN_8086&DEV_2822&SUBSYS_86941043&REV_31\\3&11583659&0&FA"},
        3);
    storage.Port(id)->SetPersonality(std::move(driver));
    return storage.Port(id);
}

// Three seeds: iaStor with every phy, iaStor with RAID members only, and rcraid with two phys.
void CsmiSeeds(const std::vector<std::string>& drives) {
    struct Case {
        const char* name;
        const char* driver;
        int mode;
        std::size_t phys;
    };
    for (const Case& c : {Case{"iastor-all", "iaStor", CSMI_MODE_ALL, 3}, Case{"iastor-raid", "iaStor", CSMI_MODE_RAID, 3},
                          Case{"rcraid", "rcraid", CSMI_MODE_ALL, 2}}) {
        const Bytes seed = Record(
            L"\\\\.\\Scsi0:", L"\\\\.\\Scsi3:",
            [&](sim::Machine& machine) {
                auto csmi = std::make_shared<sim::CsmiMiniport>(c.driver);
                // Phy i gets port and attached-phy id i, a SAS address with 0x10 + i in its third
                // byte, and drive i modulo the count. With at most three phys and at least five
                // drives, these are drives 0 to 2.
                for (std::size_t i = 0; i < c.phys; ++i) {
                    const auto port = static_cast<std::uint8_t>(i);
                    csmi->AddPhy({.portIdentifier = port, .attachedPhyIdentifier = port,
                                  .attachedSasAddress = SasAddress(static_cast<std::uint8_t>(0x10 + i)),
                                  .drive = AtaDrive(drives[i % drives.size()])});
                }
                // One RAID set, given {0, 1}; with three phys, the iaStor cases have a phy outside
                // that list.
                csmi->AddRaidSet({0, 1});
                AddRaidController(machine, csmi);
            },
            [&] {
                CAtaSmart smart;
                smart.CsmiMode = c.mode;
                smart.AddDiskCsmi(0);
            },
            Bytes{static_cast<std::uint8_t>(c.mode == CSMI_MODE_RAID ? 1 : 0)});
        Write("csmi_replies", c.name, seed);
    }
}

// Two MegaRAID seeds: a short disk list and one long enough to need a second, larger request.
void MegaRaidSeeds(const std::vector<std::string>& drives) {
    const Bytes seed = Record(
        L"\\\\.\\Scsi0:", L"\\\\.\\Scsi3:",
        [&](sim::Machine& machine) {
            auto megaRaid = std::make_shared<sim::MegaRaidMiniport>();
            // Four disks: an ATA drive, one of SCSI device type 0x0D with no drive, a second ATA
            // drive whose id needs more than one byte, and one with nothing behind it.
            megaRaid->AddDisk({.deviceId = 0x0010, .drive = AtaDrive(drives[0])});
            megaRaid->AddDisk({.deviceId = 0x0020, .scsiDeviceType = 0x0D});
            megaRaid->AddDisk({.deviceId = 0x0123, .drive = AtaDrive(drives[1])});
            megaRaid->AddDisk({.deviceId = 0x0030});
            AddRaidController(machine, megaRaid);
        },
        [] {
            CAtaSmart smart;
            smart.CsmiMode = CSMI_MODE_ALL;
            // The mode is set as for a CSMI scan, although this scan goes through the MegaRAID
            // path.
            smart.AddDiskMegaRaid(0);
        });
    Write("megaraid_replies", "four-disks", seed);

    // A list longer than the first buffer, asked for again in full.
    const Bytes longList = Record(
        L"\\\\.\\Scsi0:", L"\\\\.\\Scsi3:",
        [&](sim::Machine& machine) {
            auto megaRaid = std::make_shared<sim::MegaRaidMiniport>();
            // Fifty empty disks, 0x200 to 0x231, ahead of the one real drive at 0x300, so the list
            // has 51 entries.
            for (std::uint16_t id = 0; id < 50; ++id) megaRaid->AddDisk({.deviceId = static_cast<std::uint16_t>(0x200 + id)});
            megaRaid->AddDisk({.deviceId = 0x0300, .drive = AtaDrive(drives[2])});
            AddRaidController(machine, megaRaid);
        },
        [] {
            CAtaSmart smart;
            smart.CsmiMode = CSMI_MODE_ALL;
            smart.AddDiskMegaRaid(0);
        });
    Write("megaraid_replies", "long-list", longList);
}

// ---- storage queries: the drive at PhysicalDrive5, recorded as PhysicalDrive0 ----

// The requests of the storage target, in its order.
void StorageRequests() {
    std::string model;
    trackio::QueryDiskModel(0, model);
    trackio::ScanDiskGeometry();
    CAtaSmart smart;
    BYTE identify[4096] = {};
    // The NVMe drive is added only after its identify succeeds; for the ATA seeds the scan follows
    // with no NVMe add.
    if (smart.DoIdentifyDeviceNVMeStorageQuery(0, identify)) {
        smart.AddDiskNVMe(0, -1, -1, -1, 0, CMD_TYPE_NVME_STORAGE_QUERY, identify, nullptr, L"");
    }
    // A second engine, so the scan starts without the drive that AddDiskNVMe added to the first.
    CAtaSmart scan;
    ScanPhysicalDrives(scan);
}

void StorageSeeds(const std::vector<std::string>& drives) {
    // One NVMe seed: the drive at PhysicalDrive5 is backed by a disk image, so it can also answer
    // the requests that read the disk itself.
    Write("storage_replies", "nvme", Record(L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive5", [](sim::Machine& machine) {
              machine.AddDevice(L"\\\\.\\PhysicalDrive5", std::make_shared<sim::NvmePhysicalDrive>(
                                                               std::make_shared<sim::NvmeDrive>(NvmeData()),
                                                               std::make_shared<sim::DiskImage>(2048)));
          }, StorageRequests));
    // Two ATA seeds, from the first and fourth fixture drives in sorted order.
    for (const std::string& name : {drives[0], drives[3]}) {
        Write("storage_replies", "ata-" + name,
              Record(L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive5", [&](sim::Machine& machine) {
                  machine.AddDevice(L"\\\\.\\PhysicalDrive5", std::make_shared<sim::AtaPhysicalDrive>(AtaDrive(name)));
              }, StorageRequests));
    }
}

// ---- WMI values ----

void WmiSeeds(const std::vector<std::string>& drives) {
    using namespace fuzz::wmi_input;
    // Indexes into kClasses, kProperties and kTypes.
    enum : std::uint8_t { kDriver, kIde, kScsi, kUsb, kEntity, kDisk, kPredictData, kPredictThresholds };
    enum : std::uint8_t {
        kName, kDeviceId, kDriverVersion, kDeviceName, kInstanceName, kVendorSpecific, kActive, kCaption, kSize, kModel,
        kFirmwareRevision, kScsiPort, kScsiTargetId, kScsiBus, kMediaType, kInterfaceType, kPnpDeviceId
    };
    // The second field is the value's type in the seed format: 2 for text and 3 for a number here,
    // while 4 and 5 are used below for Active and the byte blocks.
    const auto text = [](std::uint8_t name, const std::wstring& value) { return Property{name, 2, value, {}, 0}; };
    const auto number = [](std::uint8_t name, std::int64_t value) { return Property{name, 3, {}, {}, value}; };

    // Objects are counted from 0 in the order they are put, and PutAssociation links two of them
    // by those numbers.
    Bytes controllers;
    PutObject(controllers, kDriver, {text(kDeviceName, L"AMD-RAID Bottom Device"), text(kDriverVersion, L"9.2.0.120")});
    PutObject(controllers, kIde, {text(kName, L"Standard SATA AHCI Controller"),
                                  text(kDeviceId, L"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8")});
    PutObject(controllers, kEntity, {text(kName, L"ATA Channel 0"), text(kDeviceId, L"PCIIDE\\IDECHANNEL\\4&2D57A6B&0&0")});
    // Links the IDE controller (object 1) with its ATA channel (object 2).
    PutAssociation(controllers, 1, 2);
    PutObject(controllers, kScsi, {text(kName, L"Silicon Image SiI 3132 SATALink Controller"),
                                   text(kDeviceId, L"PCI\\VEN_1095&DEV_3132&SUBSYS_71321095&REV_01\\4&1F9E5A&0&00E5")});
    PutObject(controllers, kEntity, {text(kName, L"ST3500418AS"), text(kDeviceId, L"SCSI\\DISK&VEN_ST350041&PROD_8AS\\5&2&0&000")});
    // Links the Silicon Image controller (3) with the drive entity under it (4).
    PutAssociation(controllers, 3, 4);
    PutObject(controllers, kScsi, {text(kName, L"NVIDIA nForce Serial ATA Controller"),
                                   text(kDeviceId, L"PCI\\VEN_10DE&DEV_037F&SUBSYS_CB8410DE&REV_A2\\3&2411E6FE&0&40")});
    PutObject(controllers, kUsb, {text(kName, L"Intel(R) USB 3.0 eXtensible Host Controller"),
                                  text(kDeviceId, L"PCI\\VEN_8086&DEV_1E31&SUBSYS_84CA1043&REV_04\\3&11583659&0&A0")});
    PutObject(controllers, kEntity, {text(kName, L"USB Mass Storage Device"), text(kDeviceId, L"USB\\VID_152D&PID_0578\\0123456789AB")});
    PutObject(controllers, kEntity, {text(kName, L"JMicron Generic USB Device"),
                                     text(kDeviceId, L"USBSTOR\\DISK&VEN_JMICRON&PROD_GENERIC&REV_0508\\0123456789AB&0")});
    // The USB host controller (6) is linked both to the mass storage device (7) and to the JMicron
    // disk (8).
    PutAssociation(controllers, 6, 7);
    PutAssociation(controllers, 6, 8);
    Write("wmi_values", "controllers", controllers);

    Bytes nvme;
    PutObject(nvme, kDisk, {text(kDeviceId, L"\\\\.\\PHYSICALDRIVE0"), text(kName, L"Samsung SSD 970 EVO 1TB")});
    PutObject(nvme, kEntity, {text(kDeviceId, L"SCSI\\DISK&VEN_NVME&PROD_SAMSUNG_SSD_970\\5&1A2B3C4D&0&000000")});
    PutObject(nvme, kScsi, {text(kName, L"Standard NVM Express Controller"),
                            text(kDeviceId, L"PCI\\VEN_144D&DEV_A808&SUBSYS_A801144D&REV_00\\4&2E8B5B1C&0&0008")});
    // Disk 0 and the NVMe controller are both linked to the same entity (1), which ties the disk
    // to its controller.
    PutAssociation(nvme, 0, 1);
    PutAssociation(nvme, 2, 1);
    Write("wmi_values", "nvme-controller", nvme);

    // Device ids with what a key of a query's object path must escape or cannot hold: a SCSI
    // controller whose id holds a quote and a backslash, and drive 0's entity with a quote and
    // a closing brace in its id.
    Bytes oddIds;
    PutObject(oddIds, kScsi, {text(kName, L"Standard NVM Express Controller"), text(kDeviceId, L"PCI\\VEN_144D\"&0}")});
    PutObject(oddIds, kEntity, {text(kName, L"Samsung SSD 970 EVO 1TB"), text(kDeviceId, L"SCSI\\DISK&VEN_NVME'}\\5&0")});
    PutObject(oddIds, kDisk, {text(kDeviceId, L"\\\\.\\PHYSICALDRIVE0"), text(kName, L"Samsung SSD 970 EVO 1TB")});
    // The same links as in the NVMe seed, so only the odd ids differ.
    PutAssociation(oddIds, 0, 1);
    PutAssociation(oddIds, 2, 1);
    Write("wmi_values", "odd-device-ids", oddIds);

    // Physical drive 0 as WMI names it, once on its SATA port and once behind a USB bridge.
    Bytes disks;
    PutObject(disks, kDisk, {text(kDeviceId, L"\\\\.\\PHYSICALDRIVE0"), text(kModel, L"INTEL SSDSA2CW120G3 ATA Device"),
                             text(kSize, L"120031511040"), text(kMediaType, L"Fixed hard disk media"),
                             text(kInterfaceType, L"IDE"), text(kFirmwareRevision, L"4PC10302"), number(kScsiPort, 0),
                             number(kScsiTargetId, 0), number(kScsiBus, 0),
                             text(kPnpDeviceId, L"SCSI\\DISK&VEN_INTEL&PROD_SSDSA2CW120G3\\4&2C1F7B5&0&000000")});
    // The same drive behind a USB bridge. It has no firmware revision and no SCSI port, target or
    // bus, so the reader meets those properties missing.
    PutObject(disks, kDisk, {text(kDeviceId, L"\\\\.\\PHYSICALDRIVE0"), text(kModel, L"INTEL SSDSA2CW120G3 USB Device"),
                             text(kSize, L"120031511040"), text(kMediaType, L"External hard disk media"),
                             text(kInterfaceType, L"USB"),
                             text(kPnpDeviceId, L"USBSTOR\\DISK&VEN_INTEL&PROD_SSDSA2CW120G3&REV_0508\\0123456789AB&0")});
    Write("wmi_values", "disk-drives", disks);

    // One seed each from the first and fifth fixture drives.
    for (const std::string& name : {drives[0], drives[4]}) {
        const fs::path folder = gDrives / "ata-libatasmart" / "drives" / name;
        Bytes predict;
        // A data instance and a threshold instance under the same name. They are followed by a
        // data instance whose id, 5&0&01, merely starts with 5&0&0; its 512 bytes of 0xFF must not
        // be taken for the first drive.
        PutObject(predict, kPredictData, {text(kInstanceName, L"IDE\\DiskFuzz\\5&0&0_0"),
                                          Property{kActive, 4, {}, {}, 1},
                                          Property{kVendorSpecific, 5, {}, ReadFile(folder / "smart.bin"), 0}});
        PutObject(predict, kPredictThresholds, {text(kInstanceName, L"IDE\\DiskFuzz\\5&0&0_0"),
                                                Property{kVendorSpecific, 5, {}, ReadFile(folder / "thresholds.bin"), 0}});
        PutObject(predict, kPredictData, {text(kInstanceName, L"IDE\\DiskFuzz\\5&0&01_0"),
                                          Property{kVendorSpecific, 5, {}, Bytes(512, 0xFF), 0}});
        Write("wmi_values", "failure-prediction-" + name, predict);
    }
}

}  // namespace

// Takes exactly two arguments, the fixtures' drives folder and the corpus folder; any other count
// prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FIXTURE_DRIVES CORPUS\n");
        return 2;
    }
    gDrives = argv[1];
    gCorpus = argv[2];
    std::vector<std::string> drives;
    // Only subfolders count as drives. Sorting keeps drives[i] the same folder on every run, so
    // the seeds are repeatable.
    for (const auto& entry : fs::directory_iterator(gDrives / "ata-libatasmart" / "drives")) {
        if (entry.is_directory()) drives.push_back(entry.path().filename().string());
    }
    std::sort(drives.begin(), drives.end());
    // Five drives are needed because the seeds use drives[0] to drives[4].
    if (drives.size() < 5) {
        std::fprintf(stderr, "the fixtures hold fewer than five ATA drives\n");
        return 1;
    }
    CsmiSeeds(drives);
    MegaRaidSeeds(drives);
    StorageSeeds(drives);
    WmiSeeds(drives);
    return 0;
}
