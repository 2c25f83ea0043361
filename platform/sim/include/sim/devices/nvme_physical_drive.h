// Short form of an NVMe drive behind "\\.\PhysicalDriveN": the disk class layer over the NVMe
// storage driver (NvmeLayer) with the drive. Added to a machine at a PhysicalDriveN path, it
// sits on the machine's standard NVM Express controller, or on the SCSI port its pinned
// address names.
#pragma once

#include <memory>
#include <optional>

#include "sim/devices/nvme_drive.h"
#include "sim/devices/nvme_layer.h"
#include "sim/devices/physical_disk.h"

namespace sim {

class NvmePhysicalDrive : public PhysicalDisk {
public:
    NvmePhysicalDrive(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media);

    NvmeLayer& Driver() { return *driver_; }
    NvmeDrive& Drive() { return driver_->Drive(); }
    PhysicalDisk& Disk() { return *this; }
    // The port, path, target and lun the drive tells, whatever port it is placed on; none: the
    // address request is refused.
    void SetScsiAddress(std::optional<ScsiAddress> address) { PinAddress(address); }
    void SetProtocolQuerySupported(bool supported) { driver_->SetProtocolQuerySupported(supported); }

private:
    explicit NvmePhysicalDrive(std::shared_ptr<NvmeLayer> driver);

    NvmeLayer* driver_;
};

}  // namespace sim
