/*
 * Holds a disk's contents either in a file opened for reading and writing, whose descriptor it
 * owns and closes on destruction, or in memory as chunks allocated on first write. Memory that was
 * never written reads as zeros. Read and Write form the raw-disk interface: they require sector
 * alignment and cut transfers at the end of the disk. Bytes and SetBytes apply the same cut
 * without the alignment check. Every path goes through Load and Store, which choose file or memory
 * by whether a descriptor is held; only the memory path takes chunksMutex_.
 */
#include "sim/devices/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The part of a transfer that lies in one chunk of memory.
struct ChunkPiece {
    std::uint64_t chunk;  // the chunk's index
    std::size_t within;   // where in the chunk the piece starts
    std::size_t length;
    // done is also the offset into the caller's buffer.
    std::size_t done;     // the bytes of the transfer before it
};

// The pieces of a transfer, chunk by chunk, in order.
template <typename Visit>
void ForEachChunkPiece(std::uint64_t offset, std::size_t length, std::size_t chunkSize, Visit visit) {
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        // With a chunk size of 100, offset 250 and length 120 give chunk 2 (from byte 50, 50
        // bytes, done 0), then chunk 3 (from 0, 70 bytes, done 50).
        const std::size_t within = static_cast<std::size_t>(at % chunkSize);
        const std::size_t part = std::min(length - done, chunkSize - within);
        visit(ChunkPiece{at / chunkSize, within, part, done});
        done += part;
    }
}

// Repeats a file transfer that moves only part of its bytes, until all have moved or it
// moves none; gives the bytes moved.
template <typename Move>
std::size_t TransferWhole(std::size_t length, Move move) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = move(done);
        // A result of zero or below stops the loop, and the caller gets the count moved so far.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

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
    // Only whole sectors count: a 1000-byte file with 512-byte sectors is one sector.
    const auto sectors = static_cast<std::uint64_t>(status.st_size) / sectorSize;
    // The image takes ownership of fd, which the destructor closes.
    return std::shared_ptr<DiskImage>(new DiskImage(fd, sectors, sectorSize));
}

DiskImage::~DiskImage() {
    if (fileDescriptor_ >= 0) ::close(fileDescriptor_);
}

bool DiskImage::IsAligned(std::uint64_t offset, std::size_t length) const {
    // Both offset and length must be multiples of the sector size; a zero length passes.
    return offset % sectorSize_ == 0 && length % sectorSize_ == 0;
}

std::size_t DiskImage::Clip(std::uint64_t offset, std::size_t length) const {
    const std::uint64_t size = SizeInBytes();
    // An offset at or past the end gives 0; otherwise the length is cut to the end.
    if (offset >= size) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
}

void DiskImage::Load(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
    if (fileDescriptor_ < 0) {
        std::lock_guard lock(chunksMutex_);
        ForEachChunkPiece(offset, length, kChunkSize, [&](const ChunkPiece& piece) {
            const auto found = chunks_.find(piece.chunk);
            if (found == chunks_.end()) {
                // A chunk never written reads as zeros.
                std::fill(out + piece.done, out + piece.done + piece.length, std::uint8_t{0});
            } else {
                std::memcpy(out + piece.done, found->second.data() + piece.within, piece.length);
            }
        });
        return;
    }
    const std::size_t read = TransferWhole(length, [&](std::size_t moved) {
        // pread works at absolute offsets, so no shared file position is moved.
        return ::pread(fileDescriptor_, out + moved, length - moved, static_cast<off_t>(offset + moved));
    });
    // Bytes the file did not supply, e.g. past its end, are zeroed.
    std::fill(out + read, out + length, std::uint8_t{0});
}

void DiskImage::Store(std::uint64_t offset, const std::uint8_t* in, std::size_t length) {
    if (fileDescriptor_ < 0) {
        std::lock_guard lock(chunksMutex_);
        ForEachChunkPiece(offset, length, kChunkSize, [&](const ChunkPiece& piece) {
            std::vector<std::uint8_t>& bytes = chunks_[piece.chunk];
            // A new chunk is allocated at full size, zero-filled, so its unwritten parts read as
            // zero.
            if (bytes.empty()) bytes.resize(kChunkSize);
            std::memcpy(bytes.data() + piece.within, in + piece.done, piece.length);
        });
        return;
    }
    TransferWhole(length, [&](std::size_t moved) {
        return ::pwrite(fileDescriptor_, in + moved, length - moved, static_cast<off_t>(offset + moved));
    });
}

std::vector<std::uint8_t> DiskImage::Bytes(std::uint64_t offset, std::size_t length) const {
    // The vector is shorter than asked for when the range runs past the end.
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
    // On a disk of 10 sectors of 512 bytes, reading 2048 bytes at 4096 moves and reports 1024.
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
