/*
 * Builds a physical disk on an ATA port layer, made around a given drive or given directly, and
 * keeps a plain pointer to it in port_.
 */
#include "sim/devices/ata_physical_drive.h"

namespace sim {

AtaPhysicalDrive::AtaPhysicalDrive(std::shared_ptr<AtaDrive> drive)
    : AtaPhysicalDrive(std::make_shared<AtaPortLayer>(std::move(drive))) {}

AtaPhysicalDrive::AtaPhysicalDrive(std::shared_ptr<AtaPortLayer> port) : PhysicalDisk(port), port_(port.get()) {}

}  // namespace sim
