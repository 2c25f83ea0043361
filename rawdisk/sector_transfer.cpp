#include "rawdisk/sector_transfer.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/device.h"

namespace trackio {
namespace {

using platform::DWORD;

constexpr DWORD kSectorSize = 512;
constexpr LONG kChunkSectors = 40;
constexpr std::size_t kPathBufferSize = 20;  // 19 characters and the terminator

// Sector numbers whose byte offset a signed 64-bit position can hold.
constexpr LONGLONG kHighestSector = std::numeric_limits<LONGLONG>::max() / kSectorSize;
constexpr LONGLONG kLowestSector = std::numeric_limits<LONGLONG>::min() / kSectorSize;

// What the callers may ask for: a path that fits the path buffer, a count that is not negative
// and whose bytes a 32-bit size can hold, and a buffer whenever there is something to move.
bool IsValidRequest(const char* devicePath, LONG count, const void* buffer) {
    if (devicePath == nullptr || ::strnlen(devicePath, kPathBufferSize) >= kPathBufferSize) return false;
    if (count < 0) return false;
    if (static_cast<std::uint64_t>(count) * kSectorSize > std::numeric_limits<DWORD>::max()) return false;
    return buffer != nullptr || count == 0;
}

// One call's open device. Every request it makes positions at its first sector before it
// transfers; a position that cannot be set fails the request without a transfer.
class SectorDevice {
public:
    SectorDevice(const char* devicePath, DWORD access, LONGLONG first) : first_(first) {
        char path[kPathBufferSize] = {};
        std::memcpy(path, devicePath, ::strnlen(devicePath, kPathBufferSize - 1));
        handle_.reset(platform::CreateFileA(path, access, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                            platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL));
    }

    bool IsOpen() const { return handle_.valid(); }

    // Sectors [index, index + sectors) of the run, at byte index × 512 of the buffer.
    bool Read(LONG index, LONG sectors, std::uint8_t* buffer) {
        DWORD done = 0;
        const DWORD bytes = static_cast<DWORD>(sectors) * kSectorSize;
        return Position(index) && platform::ReadFile(handle_.get(), At(buffer, index), bytes, &done) && done == bytes;
    }

    bool Write(LONG index, LONG sectors, const std::uint8_t* buffer) {
        DWORD done = 0;
        const DWORD bytes = static_cast<DWORD>(sectors) * kSectorSize;
        return Position(index) && platform::WriteFile(handle_.get(), At(buffer, index), bytes, &done) &&
               done == bytes;
    }

private:
    template <typename Byte>
    static Byte* At(Byte* buffer, LONG index) {
        return buffer + static_cast<std::size_t>(index) * kSectorSize;
    }

    bool Position(LONG index) {
        if (first_ > kHighestSector - index || first_ < kLowestSector) return false;
        const LONGLONG offset = (first_ + index) * kSectorSize;
        LONG high = static_cast<LONG>(offset >> 32);
        platform::SetLastError(platform::ERROR_SUCCESS);
        const DWORD low = platform::SetFilePointer(handle_.get(), static_cast<LONG>(offset & 0xFFFFFFFF), &high,
                                                   platform::FILE_BEGIN);
        return low != platform::INVALID_SET_FILE_POINTER || platform::GetLastError() == platform::ERROR_SUCCESS;
    }

    LONGLONG first_;
    platform::ScopedHandle handle_;
};

// The transfers of one direction: a request of some sectors of the run, and what becomes of a
// sector whose single request failed.
class Reader {
public:
    static constexpr bool kShortRunGivesLastSingleResult = false;
    Reader(SectorDevice& device, void* buffer) : device_(device), buffer_(static_cast<std::uint8_t*>(buffer)) {}
    bool Transfer(LONG index, LONG sectors) { return device_.Read(index, sectors, buffer_); }
    void SingleFailed(LONG index) { std::memset(buffer_ + static_cast<std::size_t>(index) * kSectorSize, 0, kSectorSize); }

private:
    SectorDevice& device_;
    std::uint8_t* buffer_;
};

class Writer {
public:
    static constexpr bool kShortRunGivesLastSingleResult = true;
    Writer(SectorDevice& device, const void* buffer)
        : device_(device), buffer_(static_cast<const std::uint8_t*>(buffer)) {}
    bool Transfer(LONG index, LONG sectors) { return device_.Write(index, sectors, buffer_); }
    void SingleFailed(LONG) {}  // the sector stays as it was on the drive

private:
    SectorDevice& device_;
    const std::uint8_t* buffer_;
};

struct ChunkResult {
    bool bulk;        // the one request for the whole chunk
    bool lastSingle;  // the single request for its last sector, when the bulk one failed
};

template <typename Direction>
ChunkResult TransferChunk(Direction& direction, LONG index, LONG sectors) {
    if (direction.Transfer(index, sectors)) return {true, true};
    bool lastSingle = false;
    for (LONG i = 0; i < sectors; ++i) {
        lastSingle = direction.Transfer(index + i, 1);
        if (!lastSingle) direction.SingleFailed(index + i);
    }
    return {false, lastSingle};
}

template <typename Direction>
BOOL TransferRun(Direction& direction, LONG count) {
    if (count <= kChunkSectors) {
        const ChunkResult result = TransferChunk(direction, 0, count);
        const bool ok = result.bulk || (Direction::kShortRunGivesLastSingleResult && result.lastSingle);
        return ok ? platform::TRUE : platform::FALSE;
    }
    const LONG chunks = count / kChunkSectors;
    const LONG rest = count % kChunkSectors;
    bool lastBulk = false;
    for (LONG k = 0; k < chunks; ++k) lastBulk = TransferChunk(direction, k * kChunkSectors, kChunkSectors).bulk;
    // The final partial chunk has no retry; its failure fails the run.
    if (rest > 0 && !direction.Transfer(chunks * kChunkSectors, rest)) return platform::FALSE;
    return lastBulk ? platform::TRUE : platform::FALSE;
}

}  // namespace

BOOL ReadSectors(const char* devicePath, LONG count, LONGLONG first, void* buffer) {
    if (!IsValidRequest(devicePath, count, buffer)) return platform::FALSE;
    SectorDevice device(devicePath, platform::GENERIC_READ, first);
    if (!device.IsOpen()) return platform::FALSE;
    Reader reader(device, buffer);
    return TransferRun(reader, count);
}

BOOL WriteSectors(const char* devicePath, LONG count, LONGLONG first, const void* buffer) {
    if (!IsValidRequest(devicePath, count, buffer)) return platform::FALSE;
    SectorDevice device(devicePath, platform::GENERIC_WRITE, first);
    if (!device.IsOpen()) return platform::FALSE;
    Writer writer(device, buffer);
    return TransferRun(writer, count);
}

}  // namespace trackio
