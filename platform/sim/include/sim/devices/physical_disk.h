// The disk class layer of a physical drive, "\\.\PhysicalDriveN": it answers the drive
// geometry, the device descriptor (its texts and bus type from the layer below), the SCSI
// address of the drive on its port, and transfers sectors, with the faults of a worn drive
// (sectors that cannot be read or written, positions the device refuses). Every other request
// goes to the layer below (DiskLowerLayer); so does every storage property query but the
// device descriptor.
//
// Short forms: PhysicalDisk over a DiskImage is a drive of sectors only; AtaPhysicalDrive and
// UsbAtaBridge are the disk class over an ATA port and over a USB bridge.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "sim/devices/disk_image.h"
#include "sim/devices/disk_lower_layer.h"
#include "sim/devices/storage_types.h"

namespace sim {

class PhysicalDisk : public Device {
public:
    // MEDIA_TYPE values of the geometry.
    static constexpr std::int32_t kRemovableMedia = 11;
    static constexpr std::int32_t kFixedMedia = 12;

    struct Geometry {
        std::int64_t cylinders = 0;
        std::int32_t mediaType = kFixedMedia;
        DWORD tracksPerCylinder = 0;
        DWORD sectorsPerTrack = 0;
        DWORD bytesPerSector = 0;
    };

    // The geometry starts as Windows reports it for a fixed disk of the media's size: 255
    // tracks per cylinder, 63 sectors per track. The descriptor starts with the identity the
    // layer below reports (a drive of sectors only reports no texts).
    explicit PhysicalDisk(std::shared_ptr<DiskImage> media);
    explicit PhysicalDisk(std::shared_ptr<DiskLowerLayer> lower);

    DiskImage& Media() { return *lower_->Media(); }
    DiskLowerLayer& Lower() { return *lower_; }
    std::shared_ptr<DiskLowerLayer> LowerLayer() const { return lower_; }

    void SetGeometry(const Geometry& geometry);
    Geometry GetGeometry() const;
    // The texts and bus type of the device descriptor.
    void SetIdentity(const StorageIdentity& identity);
    StorageIdentity Identity() const;
    // The product identification of the device descriptor; none leaves its offset at 0.
    void SetProductId(std::optional<std::string> productId);

    // Where the drive sits; the machine sets it when it places the drive on a port. Without
    // one the SCSI address request is refused.
    void SetAddress(std::optional<ScsiAddress> address);
    std::optional<ScsiAddress> Address() const;
    // An address (or none) that the drive tells whatever the machine sets: a test's knob for a
    // driver that tells another address, or none. The machine places a drive with a pinned
    // address on the port it names.
    void PinAddress(std::optional<ScsiAddress> address);
    std::optional<std::optional<ScsiAddress>> PinnedAddress() const;

    // A request that touches one of these sectors fails as a whole and transfers nothing.
    void AddUnreadableSector(std::uint64_t sector);
    void AddUnwritableSector(std::uint64_t sector);
    // Setting the file position anywhere inside this sector fails.
    void AddRefusedPosition(std::uint64_t sector);

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    DWORD Seek(std::uint64_t position) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;

private:
    IoResult DriveGeometry(std::span<std::uint8_t> out) const;
    IoResult QueryProperty(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult DeviceDescriptor(std::span<std::uint8_t> out) const;
    IoResult GetAddress(std::span<std::uint8_t> out) const;
    bool Touches(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::size_t length) const;

    const std::shared_ptr<DiskLowerLayer> lower_;
    mutable std::mutex mutex_;
    Geometry geometry_;
    StorageIdentity identity_;
    std::optional<ScsiAddress> address_;
    bool addressPinned_ = false;
    std::set<std::uint64_t> unreadable_;
    std::set<std::uint64_t> unwritable_;
    std::set<std::uint64_t> refusedPositions_;
};

}  // namespace sim
