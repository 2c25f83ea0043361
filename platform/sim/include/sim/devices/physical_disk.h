// A physical drive as the disk driver presents it: the sectors of a DiskImage, the answers to
// the drive geometry and device descriptor queries, and the faults of a worn drive (sectors
// that cannot be read or written, positions the device refuses).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sim/devices/disk_image.h"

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
    // tracks per cylinder, 63 sectors per track. The descriptor starts with no product id.
    explicit PhysicalDisk(std::shared_ptr<DiskImage> media);

    DiskImage& Media() { return *media_; }

    void SetGeometry(const Geometry& geometry) { geometry_ = geometry; }
    const Geometry& GetGeometry() const { return geometry_; }
    // The product identification of the device descriptor; none leaves its offset at 0.
    void SetProductId(std::optional<std::string> productId) { productId_ = std::move(productId); }

    // A request that touches one of these sectors fails as a whole and transfers nothing.
    void AddUnreadableSector(std::uint64_t sector) { unreadable_.insert(sector); }
    void AddUnwritableSector(std::uint64_t sector) { unwritable_.insert(sector); }
    // Setting the file position anywhere inside this sector fails.
    void AddRefusedPosition(std::uint64_t sector) { refusedPositions_.insert(sector); }

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    DWORD Seek(std::uint64_t position) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;

private:
    IoResult DriveGeometry(std::span<std::uint8_t> out) const;
    IoResult QueryProperty(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;
    bool Touches(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::size_t length) const;

    std::shared_ptr<DiskImage> media_;
    Geometry geometry_;
    std::optional<std::string> productId_;
    std::set<std::uint64_t> unreadable_;
    std::set<std::uint64_t> unwritable_;
    std::set<std::uint64_t> refusedPositions_;
};

}  // namespace sim
