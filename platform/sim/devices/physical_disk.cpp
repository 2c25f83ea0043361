#include "sim/devices/physical_disk.h"

#include <algorithm>
#include <vector>

#include "wire_fields.h"

namespace sim {
namespace {

// The driver's own view of the requests: control codes and field offsets as the disk class
// driver decodes them, kept apart from the layouts the programs build.
constexpr DWORD kGetDriveGeometry = 0x00070000;  // IOCTL_DISK_GET_DRIVE_GEOMETRY
constexpr DWORD kQueryProperty = 0x002D1400;     // IOCTL_STORAGE_QUERY_PROPERTY

constexpr std::size_t kGeometrySize = 24;
constexpr std::size_t kGeometryCylinders = 0;
constexpr std::size_t kGeometryMediaType = 8;
constexpr std::size_t kGeometryTracksPerCylinder = 12;
constexpr std::size_t kGeometrySectorsPerTrack = 16;
constexpr std::size_t kGeometryBytesPerSector = 20;

constexpr std::size_t kQuerySize = 12;
constexpr std::size_t kQueryPropertyId = 0;
constexpr std::size_t kQueryType = 4;
constexpr std::uint32_t kDeviceProperty = 0;
constexpr std::uint32_t kStandardQuery = 0;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kDescriptorFixedSize = 40;
constexpr std::size_t kDescriptorVersion = 0;
constexpr std::size_t kDescriptorSize = 4;
constexpr std::size_t kDescriptorRemovableMedia = 10;
constexpr std::size_t kDescriptorProductIdOffset = 16;
constexpr std::size_t kDescriptorBusType = 28;
constexpr std::uint32_t kBusTypeAta = 3;

constexpr DWORD kTracksPerCylinder = 255;
constexpr DWORD kSectorsPerTrack = 63;

using wire::Le32;
using wire::PutLe32;

}  // namespace

PhysicalDisk::PhysicalDisk(std::shared_ptr<DiskImage> media) : media_(std::move(media)) {
    geometry_.cylinders = static_cast<std::int64_t>(media_->SectorCount() / (kTracksPerCylinder * kSectorsPerTrack));
    geometry_.tracksPerCylinder = kTracksPerCylinder;
    geometry_.sectorsPerTrack = kSectorsPerTrack;
    geometry_.bytesPerSector = media_->SectorSize();
}

IoResult PhysicalDisk::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (code == kGetDriveGeometry) return DriveGeometry(out);
    if (code == kQueryProperty) return QueryProperty(in, out);
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

IoResult PhysicalDisk::DriveGeometry(std::span<std::uint8_t> out) const {
    if (out.size() < kGeometrySize) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    std::fill_n(out.begin(), kGeometrySize, std::uint8_t{0});
    const auto cylinders = static_cast<std::uint64_t>(geometry_.cylinders);
    PutLe32(out, kGeometryCylinders, static_cast<std::uint32_t>(cylinders));
    PutLe32(out, kGeometryCylinders + 4, static_cast<std::uint32_t>(cylinders >> 32));
    PutLe32(out, kGeometryMediaType, static_cast<std::uint32_t>(geometry_.mediaType));
    PutLe32(out, kGeometryTracksPerCylinder, geometry_.tracksPerCylinder);
    PutLe32(out, kGeometrySectorsPerTrack, geometry_.sectorsPerTrack);
    PutLe32(out, kGeometryBytesPerSector, geometry_.bytesPerSector);
    return IoResult::Success(kGeometrySize);
}

// The device descriptor: the fixed part, then the product id text with its terminator. An
// output too small for all of it receives its beginning, the header telling the full size.
IoResult PhysicalDisk::QueryProperty(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    if (in.size() < kQuerySize || out.size() < kHeaderSize) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    if (Le32(in, kQueryPropertyId) != kDeviceProperty || Le32(in, kQueryType) != kStandardQuery) {
        return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
    }
    std::vector<std::uint8_t> descriptor(kDescriptorFixedSize);
    if (productId_) {
        PutLe32(descriptor, kDescriptorProductIdOffset, static_cast<std::uint32_t>(descriptor.size()));
        descriptor.insert(descriptor.end(), productId_->begin(), productId_->end());
        descriptor.push_back(0);
    }
    PutLe32(descriptor, kDescriptorVersion, kDescriptorFixedSize);
    PutLe32(descriptor, kDescriptorSize, static_cast<std::uint32_t>(descriptor.size()));
    descriptor[kDescriptorRemovableMedia] = geometry_.mediaType == kFixedMedia ? 0 : 1;
    PutLe32(descriptor, kDescriptorBusType, kBusTypeAta);

    const std::size_t returned = std::min(descriptor.size(), out.size());
    std::copy_n(descriptor.begin(), returned, out.begin());
    return IoResult::Success(static_cast<DWORD>(returned));
}

bool PhysicalDisk::Touches(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::size_t length) const {
    if (length == 0) return false;
    const std::uint64_t first = offset / media_->SectorSize();
    const std::uint64_t last = (offset + length - 1) / media_->SectorSize();
    const auto found = sectors.lower_bound(first);
    return found != sectors.end() && *found <= last;
}

DWORD PhysicalDisk::Seek(std::uint64_t position) {
    return refusedPositions_.contains(position / media_->SectorSize()) ? platform::ERROR_INVALID_PARAMETER : 0;
}

IoResult PhysicalDisk::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (Touches(unreadable_, offset, out.size())) return IoResult::Failure(platform::ERROR_CRC);
    return media_->Read(offset, out);
}

IoResult PhysicalDisk::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    if (Touches(unwritable_, offset, in.size())) return IoResult::Failure(platform::ERROR_WRITE_FAULT);
    return media_->Write(offset, in);
}

}  // namespace sim
