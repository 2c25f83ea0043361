// The disk driver of an NVMe drive behind "\\.\PhysicalDriveN": the NVMe protocol queries of
// the storage property request reach the drive; geometry, the device descriptor and sector
// transfers are the physical disk's. ATA and SMART requests are refused, as the NVMe driver
// refuses them.
#pragma once

#include <memory>
#include <optional>

#include "sim/devices/device.h"
#include "sim/devices/nvme_drive.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/storage_types.h"

namespace sim {

class NvmePhysicalDrive : public Device {
public:
    NvmePhysicalDrive(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media);

    NvmeDrive& Drive() { return *drive_; }
    PhysicalDisk& Disk() { return disk_; }
    // The port, path, target and lun of the drive; none: the request is refused.
    void SetScsiAddress(std::optional<ScsiAddress> address) { address_ = address; }
    // A driver that does not pass NVMe protocol queries to the drive (a vendor driver, or a
    // system before Windows 10) refuses them.
    void SetProtocolQuerySupported(bool supported) { protocolQuerySupported_ = supported; }

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    DWORD Seek(std::uint64_t position) override { return disk_.Seek(position); }
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override { return disk_.Read(offset, out); }
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override {
        return disk_.Write(offset, in);
    }

private:
    IoResult ProtocolQuery(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult GetAddress(std::span<std::uint8_t> out) const;

    std::shared_ptr<NvmeDrive> drive_;
    PhysicalDisk disk_;
    std::optional<ScsiAddress> address_;
    bool protocolQuerySupported_ = true;
};

}  // namespace sim
