#include "sim/devices/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sim {

DiskImage::DiskImage(std::uint64_t sectorCount, DWORD sectorSize)
    : sectorCount_(sectorCount), sectorSize_(sectorSize) {}

DiskImage::DiskImage(int fileDescriptor, std::uint64_t sectorCount, DWORD sectorSize)
    : sectorCount_(sectorCount), sectorSize_(sectorSize), fileDescriptor_(fileDescriptor) {}

std::shared_ptr<DiskImage> DiskImage::OpenImageFile(const std::filesystem::path& file,
                                                    DWORD sectorSize) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return nullptr;
    }
    const auto sectors = static_cast<std::uint64_t>(status.st_size) / sectorSize;
    return std::shared_ptr<DiskImage>(new DiskImage(fd, sectors, sectorSize));
}

DiskImage::~DiskImage() {
    if (fileDescriptor_ >= 0) ::close(fileDescriptor_);
}

bool DiskImage::IsAligned(std::uint64_t offset, std::size_t length) const {
    return offset % sectorSize_ == 0 && length % sectorSize_ == 0;
}

std::size_t DiskImage::Clip(std::uint64_t offset, std::size_t length) const {
    const std::uint64_t size = SizeInBytes();
    if (offset >= size) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
}

void DiskImage::Load(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
    if (fileDescriptor_ < 0) {
        std::lock_guard lock(chunksMutex_);
        while (length > 0) {
            const std::uint64_t chunk = offset / kChunkSize;
            const std::size_t within = static_cast<std::size_t>(offset % kChunkSize);
            const std::size_t part = std::min(length, kChunkSize - within);
            const auto found = chunks_.find(chunk);
            if (found == chunks_.end()) {
                std::fill(out, out + part, std::uint8_t{0});
            } else {
                std::memcpy(out, found->second.data() + within, part);
            }
            out += part;
            offset += part;
            length -= part;
        }
        return;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fileDescriptor_, out + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::fill(out + done, out + length, std::uint8_t{0});
}

void DiskImage::Store(std::uint64_t offset, const std::uint8_t* in, std::size_t length) {
    if (fileDescriptor_ < 0) {
        std::lock_guard lock(chunksMutex_);
        while (length > 0) {
            const std::uint64_t chunk = offset / kChunkSize;
            const std::size_t within = static_cast<std::size_t>(offset % kChunkSize);
            const std::size_t part = std::min(length, kChunkSize - within);
            std::vector<std::uint8_t>& bytes = chunks_[chunk];
            if (bytes.empty()) bytes.resize(kChunkSize);
            std::memcpy(bytes.data() + within, in, part);
            in += part;
            offset += part;
            length -= part;
        }
        return;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fileDescriptor_, in + done, length - done,
                                   static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> DiskImage::Bytes(std::uint64_t offset, std::size_t length) const {
    std::vector<std::uint8_t> bytes(Clip(offset, length));
    Load(offset, bytes.data(), bytes.size());
    return bytes;
}

void DiskImage::SetBytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    Store(offset, bytes.data(), Clip(offset, bytes.size()));
}

// Raw disks transfer whole sectors at sector boundaries; a transfer that starts at the end
// of the disk moves nothing and succeeds, one that runs over the end is cut there.
IoResult DiskImage::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!IsAligned(offset, out.size())) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    const std::size_t length = Clip(offset, out.size());
    Load(offset, out.data(), length);
    return IoResult::Success(static_cast<DWORD>(length));
}

IoResult DiskImage::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    if (!IsAligned(offset, in.size())) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    const std::size_t length = Clip(offset, in.size());
    Store(offset, in.data(), length);
    return IoResult::Success(static_cast<DWORD>(length));
}

}  // namespace sim
