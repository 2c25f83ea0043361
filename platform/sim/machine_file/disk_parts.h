// The parts of a disk in a machine file that the controllers' disks and the short forms share:
// its sectors, its ATA drive, what lies below its disk class layer, the disk class layer's own
// fields, and its drive number.
#pragma once

#include <memory>

#include "context.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_port_layer.h"
#include "sim/devices/disk_image.h"
#include "sim/devices/disk_lower_layer.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/scsi_port.h"

namespace sim::machine_file {

inline constexpr int kMaxDriveNumber = 9999;

bool BehindBus(ControllerKind kind);

// "sectors", "sectorSize", "image".
std::shared_ptr<DiskImage> LoadSectors(LoadContext& context, Fields& fields);
// "identify", "smart", "thresholds", "smartEnabled", "answersAt", "asleep".
std::shared_ptr<AtaDrive> LoadAtaDrive(LoadContext& context, Fields& fields);
// "ataPassThrough", "failurePrediction".
bool LoadAtaPortFields(Fields& fields, AtaPortLayer& port);
// "below": what lies below the disk class layer of a disk on a controller of the kind.
std::shared_ptr<DiskLowerLayer> LoadBelow(LoadContext& context, Fields& disk, ControllerKind kind);
// "geometry", and the sector lists.
bool LoadGeometry(Fields& disk, PhysicalDisk& physical);
bool LoadSectorList(Fields& disk, const char* field, PhysicalDisk& physical, void (PhysicalDisk::*add)(std::uint64_t));
// "geometry", "descriptor" and the sector lists.
bool LoadDiskClassFields(Fields& disk, PhysicalDisk& physical);

// Takes drive number `drive` for the disk at `fields`, naming it in the messages that follow;
// fails when another part of the file has it.
bool ClaimDrive(LoadContext& context, Fields& fields, const char* field, int drive);
int FreeDrive(const LoadContext& context);

}  // namespace sim::machine_file
