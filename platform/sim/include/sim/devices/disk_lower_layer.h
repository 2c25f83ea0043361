// What lies below the disk class layer of a physical drive: a port driver with its device (an
// ATA port with an ATA drive, a USB bridge in front of one, an NVMe drive). The disk class
// layer (PhysicalDisk) answers the geometry, the device descriptor and the SCSI address itself
// and hands everything else to the layer below, which answers what its real counterpart
// answers and refuses the rest with the error that counterpart gives.
//
// A kind of device below the disk class is a subclass (AtaPortLayer, AtaBridgeLayer, NvmeLayer,
// UsbNvmeBridgeLayer): it gives the media and the identity, answers its control requests in
// Control, the storage property queries other than the device descriptor in QueryProperty (the
// NVMe protocol queries, StorageAdapterProtocolSpecificProperty 49 and
// StorageDeviceProtocolSpecificProperty 50, land there), and offers the device at its bottom to
// the personalities of the SCSI port it sits on (Ata(), Nvme()).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sim/devices/device.h"
#include "sim/devices/disk_image.h"
#include "sim/devices/storage_types.h"

namespace sim {

class AtaDrive;
class NvmeDrive;

// The SMART READ DATA and READ THRESHOLDS blocks that a storage driver publishes through WMI
// failure prediction (MSStorageDriver_FailurePredictData and ...Thresholds).
struct PublishedFailurePrediction {
    std::array<std::uint8_t, 512> data{};
    std::array<std::uint8_t, 512> thresholds{};
};

class DiskLowerLayer {
public:
    virtual ~DiskLowerLayer() = default;

    // The sectors of the device.
    virtual std::shared_ptr<DiskImage> Media() const = 0;
    virtual StorageIdentity Identity() const = 0;

    // A control request the disk class layer does not answer itself.
    virtual IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    // IOCTL_STORAGE_QUERY_PROPERTY for a property other than the device descriptor; `in` is
    // the whole query.
    virtual IoResult QueryProperty(std::uint32_t propertyId, std::span<const std::uint8_t> in,
                                   std::span<std::uint8_t> out);
    // IOCTL_STORAGE_PREDICT_FAILURE: the 4-byte prediction and the 512 vendor bytes.
    virtual IoResult PredictFailure(std::span<std::uint8_t> out);

    virtual IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out);
    virtual IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in);

    // The ATA drive at the bottom of this stack, for the personalities of its port; none when
    // the device is not an ATA drive.
    virtual std::shared_ptr<AtaDrive> Ata() const { return nullptr; }
    // The NVMe drive at the bottom of this stack, or none.
    virtual std::shared_ptr<NvmeDrive> Nvme() const { return nullptr; }
    // What the storage driver publishes through WMI failure prediction, or none.
    virtual std::optional<PublishedFailurePrediction> FailurePrediction() const { return std::nullopt; }
};

// A device that is sectors and nothing more: it answers no request of its own.
class MediaLayer : public DiskLowerLayer {
public:
    explicit MediaLayer(std::shared_ptr<DiskImage> media) : media_(std::move(media)) {}

    std::shared_ptr<DiskImage> Media() const override { return media_; }
    StorageIdentity Identity() const override { return {}; }

private:
    std::shared_ptr<DiskImage> media_;
};

}  // namespace sim
