#include "sim/devices/volume_device.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

constexpr DWORD kGetVolumeDiskExtents = 0x00560000;  // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS

// VOLUME_DISK_EXTENTS: the count, 4 bytes of alignment, then DISK_EXTENTs of 24 bytes
// (DiskNumber, 4 bytes of alignment, StartingOffset, ExtentLength).
constexpr std::size_t kCount = 0;
constexpr std::size_t kFirstExtent = 8;
constexpr std::size_t kExtentSize = 24;
constexpr std::size_t kExtentDiskNumber = 0;
constexpr std::size_t kExtentStartingOffset = 8;
constexpr std::size_t kExtentLength = 16;
constexpr std::size_t kAnswerWithOneExtent = kFirstExtent + kExtentSize;

void PutLe64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) {
    wire::PutLe32(out, offset, static_cast<std::uint32_t>(value));
    wire::PutLe32(out, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

VolumeDevice::VolumeDevice(wchar_t letter, platform::UINT driveType, std::vector<DiskExtent> extents)
    : letter_(letter), driveType_(driveType), extents_(std::move(extents)) {}

std::vector<DiskExtent> VolumeDevice::Extents() const {
    std::lock_guard lock(mutex_);
    return extents_;
}

void VolumeDevice::SetExtents(std::vector<DiskExtent> extents) {
    std::lock_guard lock(mutex_);
    extents_ = std::move(extents);
}

// The volume manager needs room for the structure with one extent; when the extents do not
// all fit it tells their number and fails with a buffer overflow (ERROR_MORE_DATA), handing
// back the structure with the first extent (what comes back beside the number is assumed).
IoResult VolumeDevice::Control(DWORD code, std::span<const std::uint8_t>, std::span<std::uint8_t> out) {
    if (code != kGetVolumeDiskExtents) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (out.size() < kAnswerWithOneExtent) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    const std::vector<DiskExtent> extents = Extents();
    const std::size_t needed = kFirstExtent + extents.size() * kExtentSize;
    const bool fits = needed <= out.size();
    const std::size_t written = fits ? extents.size() : std::min<std::size_t>(extents.size(), 1);
    std::fill_n(out.begin(), std::max(kAnswerWithOneExtent, kFirstExtent + written * kExtentSize), std::uint8_t{0});
    wire::PutLe32(out, kCount, static_cast<std::uint32_t>(extents.size()));
    for (std::size_t n = 0; n < written; ++n) {
        const std::size_t at = kFirstExtent + n * kExtentSize;
        wire::PutLe32(out, at + kExtentDiskNumber, extents[n].diskNumber);
        PutLe64(out, at + kExtentStartingOffset, extents[n].startingOffset);
        PutLe64(out, at + kExtentLength, extents[n].length);
    }
    if (!fits) return IoResult::Overflow(static_cast<DWORD>(kAnswerWithOneExtent), platform::ERROR_MORE_DATA);
    return IoResult::Success(static_cast<DWORD>(std::max(kAnswerWithOneExtent, needed)));
}

}  // namespace sim
