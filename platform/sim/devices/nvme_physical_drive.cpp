/*
 * A physical disk over an NVMe layer; driver_ points at the layer that the base class holds.
 */
#include "sim/devices/nvme_physical_drive.h"

namespace sim {

NvmePhysicalDrive::NvmePhysicalDrive(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media)
    : NvmePhysicalDrive(std::make_shared<NvmeLayer>(std::move(drive), std::move(media))) {}

NvmePhysicalDrive::NvmePhysicalDrive(std::shared_ptr<NvmeLayer> driver) : PhysicalDisk(driver), driver_(driver.get()) {}

}  // namespace sim
