// Machine files: a JSON description of a machine, for tests and for the demo machine. Machine
// files are outside input: every field is checked for its type and range, fields a part does
// not have are refused, and the first problem comes back as one message that names the file,
// the place and the field (a number too large for the reader among them). Nothing of a refused
// file needs undoing by the caller: it throws nothing and the machine is not used.
//
// The file holds one object; every part is optional:
//
//   "windows":  {"major": 10, "minor": 0, "build": 19045 (DWORDs), "servicePack": 0,
//                "servicePackMinor": 0 (WORDs), "is64Bit": true, "programIs64Bit": false}
//   "program":  "C:\\Program Files\\Oculon\\Oculon.exe", the running program's path: a full
//               path on the system drive C: or a volume's drive; no "/", "..", ":" in names
//   "tickCount": milliseconds since start, 0 to 2^64 - 1
//   "controllers": [controller, ...]   the storage topology, see below
//   "volumes":  [{"letter": "C", "type": "fixed" | "removable" | "cdrom" | "remote" | "ramdisk"
//                 (left out: removable on a drive with removable media, else fixed),
//                 "extents": [{"disk": 0, "offset": 1048576, "length": 500000000}]}]
//               each extent on a drive of the machine and inside it
//   "devices":  [short form, ...]      the older device kinds, see below
//   "wmi":      WMI objects beyond and instead of the derived ones, see below
//   "registry": [{"key": "HKEY_CLASSES_ROOT\\Name", "view": "64" | "32", "values": {"Name": "text"}}]
//               each key below HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS
//
// A controller is {"kind": "ide" | "scsi" | "usb" | "1394", "name": "...", "deviceId": "PCI\\...",
// "driverVersion": "10.0.19041.1", "pcieLink": {"maxSpeed": 4, "maxWidth": 4, "currentSpeed": 3,
// "currentWidth": 4} (its PnP device's link properties, each 1 to 255: speeds are the PCIe
// generation, widths the lanes; one left out is not reported), "disks": [disk, ...]}. IDE and
// SCSI controllers are SCSI ports, "port": 0 to 255 (left out: the lowest free one),
// "deviceName": its NT device ("\\Device\\Scsi\\SI31121"), "linked": false for one without
// "\\.\ScsiN:", and "miniport": the vendor's miniport driver that answers IOCTL_SCSI_MINIPORT,
// {"kind": ...}:
//   "scsidisk"       the "SCSIDISK" requests, for the ATA drive at a target id of its disks
//   "silicon-image"  the "CMD_IDE " identify, for the ATA drive on a path (the chip's port)
//   "intel-nvme"     the Intel NVMe miniport ("NvmeMini"), for the NVMe drive of its disks
//   "intel-rst"      Intel RST's NVMe pass-through ("IntelNvm"), for the NVMe drive at the path,
//                    target and lun its request names
//   "csmi"           a CSMI RAID driver with drives of its own: "driver": "iaStor" (the name its
//                    driver information gives), "phys": [{"port": 0, "phy": 0 (the phy's port and
//                    its attached phy identifier, 0 to 255), "sasAddress": "5000C50012345678"
//                    (16 hexadecimal digits, the first byte first), "drive": {the drive fields}
//                    (left out: nothing attached)}], "raidSets": [[0, 1]] (each set its members
//                    by their place in "phys"), "maxDrivesPerSet", "maxPhysicalDrives" (DWORDs;
//                    left out: the largest set and the number of phys)
//   "megaraid"       a MegaRAID controller with physical disks of its own: "disks": [{"deviceId":
//                    0 to 65535 (required), "deviceType": 0 (the SCSI device type), "drive": {the
//                    drive fields} (left out: no ATA drive)}]
//
// A disk is {"drive": N ("\\.\PhysicalDriveN", 0 to 9999; left out: the lowest free one),
// "below": what lies below its disk class layer, "geometry": {"cylinders", "mediaType": "fixed" |
// "removable" | a number, "tracksPerCylinder", "sectorsPerTrack", "bytesPerSector"} (fields left
// out keep the values derived from the size), "descriptor": {"vendor", "product", "revision",
// "serial" (texts; null: none), "bus": "ata" | "sata" | "scsi" | "usb" | "1394" | "nvme"},
// "unreadableSectors": [7], "unwritableSectors": [8], "refusedPositions": [9]}; on an IDE or
// SCSI controller also "path", "target", "lun" (0 to 255), behind a USB or 1394 controller
// "usb": {"vendorId": "152D", "productId": "0578" (hexadecimal), "serial", "name"}.
//
// What lies below ("below": {"kind": ..., ...}):
//   "ata"      an ATA port with its drive (IDE and SCSI controllers): the drive fields,
//              "ataPassThrough": true (false: a driver with the SMART requests only),
//              "failurePrediction": true (the driver publishes the SMART blocks to WMI),
//              "bus": "sata" | "ata" (what the descriptor reports)
//   "bridge"   a bridge chip with its drive (USB and 1394 controllers): "family": "sat" |
//              "asm1352r" | "sunplus" | "io-data" | "logitec" | "bridge-pr" | "jmicron" |
//              "cypress", and the drive fields
//   "nvme"     an NVMe drive of the system's NVMe driver (SCSI controllers): the NVMe drive
//              fields, "protocolQuery": true (false: a driver that refuses the NVMe queries)
//   "nvme-bridge"  a USB-NVMe bridge with its drive (USB controllers): "family": "samsung" |
//              "jmicron" | "asmedia" | "realtek", and the NVMe drive fields
//   "sectors"  sectors only: "sectors" (1 up to what fits 2^63 - 1 bytes), "sectorSize" (a power
//              of two from 512 to 65536; 512), "image": a data file whose bytes fill the disk
//              from sector 0 (it gives the size when "sectors" is left out; at most 64 MiB)
// The drive fields: "identify" (required), "smart", "thresholds": data files of 512 bytes (a
// block no file names is zeros); "smartEnabled": true, "answersAt": ["A0"] ("A0", "B0" or
// both), "asleep": false. The NVMe drive fields: "controller" (Identify Controller, 4096 bytes,
// required), "healthLog" (512 bytes, required: every NVMe drive has it), "namespaces": [Identify
// Namespace files of namespaces 1, 2, ...]; the first namespace gives the sectors.
//
// Short forms ("devices"), each with "kind" and "path":
//   "disk"           an image answering no control request at any "\\.\name": the "sectors"
//                    fields
//   "physical-disk"  at "\\.\PhysicalDriveN": the "sectors" fields, "geometry", "productId",
//                    the sector lists; on the first IDE controller
//   "ata-disk"       the "ata" fields; on the first IDE controller
//   "usb-ata-disk"   "bridge" (the family) and the drive fields; on the first USB controller
// A short form sits on the first controller of its bus that "controllers" lists, or on a
// standard one made for it when there is none.
//
// "wmi": {"derive": true (false: no objects derived from the devices),
//   "objects": [{"namespace": "root\\cimv2" (or "root\\WMI"), "class": "...", "properties": {...}}],
//   "associations": [{"namespace", "class": "Win32_SCSIControllerDevice",
//                     "antecedent": {"class": "...", "deviceId": "..."}, "dependent": {...}}],
//   "override": [{"namespace", "class", "where": {"DeviceID": "..."}, "set": {...},
//                 "removeProperties": ["SCSIBus"]}],
//   "remove": [{"namespace", "class", "where": {"Model": "..."}}]}
// applied to derived and added objects alike, in this order. A property value is a text
// (VT_BSTR), a whole number (VT_I4), true or false (VT_BOOL), null (VT_NULL), a list of bytes
// (VT_ARRAY | VT_UI1), or {"type": "i1" | "i2" | "i4" | "i8" | "ui1" | "ui2" | "ui4" | "ui8" |
// "bool" | "bstr" | "bytes" | "null" | "empty", "value": ...}.
//
// Data files are named relative to the machine file's folder, with "/" between folders, and
// must lie inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace sim {

// The bytes of a data file that a machine file names: at most `limit` + 1 of them, so that a
// file too large for what it describes shows as such; or why it cannot be read.
struct DataFileRead {
    std::vector<std::uint8_t> bytes;
    std::string problem;  // empty when it was read: "is missing", "is a folder", ...
};
using DataFileReader = std::function<DataFileRead(std::string_view name, std::size_t limit)>;

struct MachineFileResult {
    bool ok = true;
    std::string error;  // what was wrong, for the person who wrote the file
};

// Machine files above this size are refused before they are read.
inline constexpr std::uintmax_t kMaxMachineFileBytes = 16 * 1024 * 1024;

// Loads the description into the machine; `fileName` is what the messages call it.
MachineFileResult LoadMachineJson(Machine& machine, std::string_view json, const DataFileReader& readDataFile,
                                  std::string_view fileName = "the machine file");

// Loads a machine file; its data files are named relative to its folder.
MachineFileResult LoadMachineFile(Machine& machine, const std::filesystem::path& file);

}  // namespace sim
