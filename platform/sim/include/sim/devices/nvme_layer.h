// The NVMe storage driver below the disk class layer of an NVMe drive: the NVMe protocol
// queries of the storage property request (StorageAdapterProtocolSpecificProperty and
// StorageDeviceProtocolSpecificProperty) reach the drive as Identify and Get Log Page; the
// descriptor reports the drive's texts on the NVMe bus. ATA and SMART requests are refused,
// as the NVMe driver refuses them.
#pragma once

#include <atomic>
#include <memory>

#include "sim/devices/disk_lower_layer.h"
#include "sim/devices/nvme_drive.h"

namespace sim {

class NvmeLayer : public DiskLowerLayer {
public:
    // The driver reports "NVMe" as the vendor, the first 16 characters of the model as the
    // product and the firmware revision, as the system's NVMe driver does.
    NvmeLayer(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media);

    NvmeDrive& Drive() { return *drive_; }
    // A driver that does not pass NVMe protocol queries to the drive (a vendor driver, or a
    // system before Windows 10) refuses them.
    void SetProtocolQuerySupported(bool supported) { protocolQuerySupported_ = supported; }

    std::shared_ptr<DiskImage> Media() const override { return media_; }
    StorageIdentity Identity() const override;
    IoResult QueryProperty(std::uint32_t propertyId, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out) override;
    std::shared_ptr<NvmeDrive> Nvme() const override { return drive_; }

private:
    std::shared_ptr<NvmeDrive> drive_;
    std::shared_ptr<DiskImage> media_;
    std::atomic<bool> protocolQuerySupported_ = true;
};

// The texts of an NVMe drive's Identify Controller data, without trailing blanks.
struct NvmeIdentifyTexts {
    std::string model;
    std::string firmware;
    std::string serial;
};
NvmeIdentifyTexts ReadIdentifyTexts(const NvmeIdentifyBlock& controller);

// Sectors of the size and number that the drive's first namespace gives (a small disk for a
// drive without one).
std::shared_ptr<DiskImage> NvmeMedia(const NvmeDrive& drive);

}  // namespace sim
