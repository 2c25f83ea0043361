/*
 * Simulates a disk as the class driver presents it. Geometry, device descriptor and SCSI address
 * requests are answered here, and prediction and other codes go to the lower layer. Reads and
 * writes fail on marked sectors before reaching that layer. Geometry and identity come from the
 * lower layer once at construction and can be overridden later. One mutex guards them, the address
 * and the sector sets, and a pinned address ignores later SetAddress calls.
 */
#include "sim/devices/physical_disk.h"

#include <algorithm>
#include <vector>

#include "wire_fields.h"

namespace sim {
namespace {

// The disk class driver's own view of the requests: control codes and field offsets as it
// decodes them, kept apart from the layouts the programs build.
constexpr DWORD kGetDriveGeometry = 0x00070000;   // IOCTL_DISK_GET_DRIVE_GEOMETRY
constexpr DWORD kQueryProperty = 0x002D1400;      // IOCTL_STORAGE_QUERY_PROPERTY
constexpr DWORD kPredictFailure = 0x002D1100;     // IOCTL_STORAGE_PREDICT_FAILURE
constexpr DWORD kGetScsiAddress = 0x00041018;     // IOCTL_SCSI_GET_ADDRESS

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
constexpr std::size_t kDescriptorVendorIdOffset = 12;
constexpr std::size_t kDescriptorProductIdOffset = 16;
constexpr std::size_t kDescriptorProductRevisionOffset = 20;
constexpr std::size_t kDescriptorSerialNumberOffset = 24;
constexpr std::size_t kDescriptorBusType = 28;

constexpr std::size_t kAddressSize = 8;  // SCSI_ADDRESS: Length, then port, path, target, lun

// A fixed geometry of 255 tracks per cylinder and 63 sectors per track; cylinders follow from the
// sector count.
constexpr DWORD kTracksPerCylinder = 255;
constexpr DWORD kSectorsPerTrack = 63;

using wire::Le32;
using wire::PutLe32;

}  // namespace

PhysicalDisk::PhysicalDisk(std::shared_ptr<DiskImage> media)
    : PhysicalDisk(std::make_shared<MediaLayer>(std::move(media))) {}

PhysicalDisk::PhysicalDisk(std::shared_ptr<DiskLowerLayer> lower) : lower_(std::move(lower)) {
    const DiskImage& media = *lower_->Media();
    // Integer division drops the remainder: 1,000,000 sectors over 16,065 per cylinder gives 62
    // cylinders, so the geometry can cover slightly less than the media.
    geometry_.cylinders = static_cast<std::int64_t>(media.SectorCount() / (kTracksPerCylinder * kSectorsPerTrack));
    geometry_.tracksPerCylinder = kTracksPerCylinder;
    geometry_.sectorsPerTrack = kSectorsPerTrack;
    geometry_.bytesPerSector = media.SectorSize();
    // Identity is copied once; later changes go through SetIdentity or SetProductId.
    identity_ = lower_->Identity();
}

void PhysicalDisk::SetGeometry(const Geometry& geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
}

PhysicalDisk::Geometry PhysicalDisk::GetGeometry() const {
    std::lock_guard lock(mutex_);
    return geometry_;
}

void PhysicalDisk::SetIdentity(const StorageIdentity& identity) {
    std::lock_guard lock(mutex_);
    identity_ = identity;
}

StorageIdentity PhysicalDisk::Identity() const {
    std::lock_guard lock(mutex_);
    return identity_;
}

void PhysicalDisk::SetProductId(std::optional<std::string> productId) {
    std::lock_guard lock(mutex_);
    identity_.product = std::move(productId);
}

void PhysicalDisk::SetAddress(std::optional<ScsiAddress> address) {
    std::lock_guard lock(mutex_);
    // The assignment is skipped once PinAddress has run, so a pinned address, even an empty one,
    // survives later calls.
    if (!addressPinned_) address_ = address;
}

void PhysicalDisk::PinAddress(std::optional<ScsiAddress> address) {
    std::lock_guard lock(mutex_);
    addressPinned_ = true;
    address_ = address;
}

// An empty outer value means nothing is pinned; an empty inner value means the disk is pinned to
// no address.
std::optional<std::optional<ScsiAddress>> PhysicalDisk::PinnedAddress() const {
    std::lock_guard lock(mutex_);
    if (!addressPinned_) return std::nullopt;
    return address_;
}

std::optional<ScsiAddress> PhysicalDisk::Address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void PhysicalDisk::AddUnreadableSector(std::uint64_t sector) {
    std::lock_guard lock(mutex_);
    unreadable_.insert(sector);
}

void PhysicalDisk::AddUnwritableSector(std::uint64_t sector) {
    std::lock_guard lock(mutex_);
    unwritable_.insert(sector);
}

void PhysicalDisk::AddRefusedPosition(std::uint64_t sector) {
    std::lock_guard lock(mutex_);
    refusedPositions_.insert(sector);
}

IoResult PhysicalDisk::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    switch (code) {
        case kGetDriveGeometry: return DriveGeometry(out);
        case kQueryProperty: return QueryProperty(in, out);
        case kGetScsiAddress: return GetAddress(out);
        case kPredictFailure: return lower_->PredictFailure(out);
        // Every other code, unknown ones included, is for the lower layer to answer or refuse.
        default: return lower_->Control(code, in, out);
    }
}

IoResult PhysicalDisk::DriveGeometry(std::span<std::uint8_t> out) const {
    // When out is below 24 bytes the call fails without writing; otherwise the first 24 bytes are
    // zeroed and filled.
    if (out.size() < kGeometrySize) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    const Geometry geometry = GetGeometry();
    std::fill_n(out.begin(), kGeometrySize, std::uint8_t{0});
    const auto cylinders = static_cast<std::uint64_t>(geometry.cylinders);
    // The 64-bit cylinder count is written as two little-endian halves, low half first.
    PutLe32(out, kGeometryCylinders, static_cast<std::uint32_t>(cylinders));
    PutLe32(out, kGeometryCylinders + 4, static_cast<std::uint32_t>(cylinders >> 32));
    PutLe32(out, kGeometryMediaType, static_cast<std::uint32_t>(geometry.mediaType));
    PutLe32(out, kGeometryTracksPerCylinder, geometry.tracksPerCylinder);
    PutLe32(out, kGeometrySectorsPerTrack, geometry.sectorsPerTrack);
    PutLe32(out, kGeometryBytesPerSector, geometry.bytesPerSector);
    return IoResult::Success(kGeometrySize);
}

// The class driver answers the device descriptor; every other property is the port's.
IoResult PhysicalDisk::QueryProperty(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // The 8-byte output minimum also applies to properties the lower layer answers.
    if (in.size() < kQuerySize || out.size() < kHeaderSize) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const std::uint32_t propertyId = Le32(in, kQueryPropertyId);
    if (propertyId != kDeviceProperty) return lower_->QueryProperty(propertyId, in, out);
    // Only the standard query of the device property is answered; any other query type is refused.
    if (Le32(in, kQueryType) != kStandardQuery) return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
    return DeviceDescriptor(out);
}

// The fixed part, then the vendor, product, revision and serial texts that the drive has, each
// with its terminator. An output too small for all of it receives its beginning, the header
// telling the full size.
IoResult PhysicalDisk::DeviceDescriptor(std::span<std::uint8_t> out) const {
    const StorageIdentity identity = Identity();
    // Any media type other than fixed reports removable media.
    const bool removable = GetGeometry().mediaType != kFixedMedia;
    std::vector<std::uint8_t> descriptor(kDescriptorFixedSize);
    const std::pair<std::size_t, const std::optional<std::string>*> texts[] = {
        {kDescriptorVendorIdOffset, &identity.vendor},
        {kDescriptorProductIdOffset, &identity.product},
        {kDescriptorProductRevisionOffset, &identity.revision},
        {kDescriptorSerialNumberOffset, &identity.serial},
    };
    for (const auto& [offsetField, text] : texts) {
        if (!*text) continue;
        // Each present text's offset field points where its bytes start, counted from the
        // descriptor's start. With only a product "ABC", its offset is 40 and Size becomes 44.
        PutLe32(descriptor, offsetField, static_cast<std::uint32_t>(descriptor.size()));
        descriptor.insert(descriptor.end(), (*text)->begin(), (*text)->end());
        descriptor.push_back(0);
    }
    // Version holds the fixed size, 40, and Size the full length with texts; absent texts keep
    // offset zero.
    PutLe32(descriptor, kDescriptorVersion, kDescriptorFixedSize);
    PutLe32(descriptor, kDescriptorSize, static_cast<std::uint32_t>(descriptor.size()));
    descriptor[kDescriptorRemovableMedia] = removable ? 1 : 0;
    PutLe32(descriptor, kDescriptorBusType, static_cast<std::uint32_t>(identity.bus));

    // A short output gets the descriptor's beginning and success with the shorter count;
    // QueryProperty already ensured at least 8 bytes, so the Size field arrives.
    const std::size_t returned = std::min(descriptor.size(), out.size());
    std::copy_n(descriptor.begin(), returned, out.begin());
    return IoResult::Success(static_cast<DWORD>(returned));
}

// The port driver's answer, passed on by the class driver. A drive on no port has none.
IoResult PhysicalDisk::GetAddress(std::span<std::uint8_t> out) const {
    const std::optional<ScsiAddress> address = Address();
    // A disk never given an address, or given an empty one, refuses the request.
    if (!address) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (out.size() < kAddressSize) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    PutLe32(out, 0, kAddressSize);
    out[4] = address->port;
    out[5] = address->path;
    out[6] = address->target;
    out[7] = address->lun;
    return IoResult::Success(kAddressSize);
}

bool PhysicalDisk::Touches(const std::set<std::uint64_t>& sectors, std::uint64_t offset, std::size_t length) const {
    if (length == 0) return false;
    const DWORD sectorSize = lower_->Media()->SectorSize();
    const std::uint64_t first = offset / sectorSize;
    // The range runs from the first byte's sector to the last byte's. Offset 1000, length 100 and
    // 512-byte sectors give sectors 1 to 2.
    const std::uint64_t last = (offset + length - 1) / sectorSize;
    std::lock_guard lock(mutex_);
    // This finds the first marked sector at or after first; the range is touched only if that
    // sector is not past last.
    const auto found = sectors.lower_bound(first);
    return found != sectors.end() && *found <= last;
}

DWORD PhysicalDisk::Seek(std::uint64_t position) {
    const std::uint64_t sector = position / lower_->Media()->SectorSize();
    std::lock_guard lock(mutex_);
    // Only the sector holding the position counts; a refused sector fails the seek, and any other
    // returns zero.
    return refusedPositions_.contains(sector) ? platform::ERROR_INVALID_PARAMETER : 0;
}

IoResult PhysicalDisk::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    // A read touching any unreadable sector fails whole with a CRC error, and nothing is read from
    // the lower layer.
    if (Touches(unreadable_, offset, out.size())) return IoResult::Failure(platform::ERROR_CRC);
    return lower_->Read(offset, out);
}

IoResult PhysicalDisk::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    // Likewise, a write touching an unwritable sector fails before any byte reaches the lower
    // layer.
    if (Touches(unwritable_, offset, in.size())) return IoResult::Failure(platform::ERROR_WRITE_FAULT);
    return lower_->Write(offset, in);
}

}  // namespace sim
