// A disk of fixed-size sectors, held in memory or in an image file. Memory is taken only for
// the parts that were written, so a disk can be as large as a real one. Transfers may come
// from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/devices/device.h"

namespace sim {

class DiskImage : public Device {
public:
    static constexpr DWORD kDefaultSectorSize = 512;

    // A zero-filled disk in memory.
    DiskImage(std::uint64_t sectorCount, DWORD sectorSize = kDefaultSectorSize);
    // A disk over an existing image file, whose size fixes the sector count.
    static std::shared_ptr<DiskImage> OpenImageFile(const std::filesystem::path& file,
                                                    DWORD sectorSize = kDefaultSectorSize);
    ~DiskImage() override;

    std::uint64_t SectorCount() const { return sectorCount_; }
    DWORD SectorSize() const { return sectorSize_; }
    std::uint64_t SizeInBytes() const { return sectorCount_ * sectorSize_; }

    // Direct access for tests, outside any request.
    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::size_t length) const;
    void SetBytes(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;

private:
    DiskImage(int fileDescriptor, std::uint64_t sectorCount, DWORD sectorSize);
    bool IsAligned(std::uint64_t offset, std::size_t length) const;
    // Clips a transfer to the end of the disk.
    std::size_t Clip(std::uint64_t offset, std::size_t length) const;
    void Load(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;
    void Store(std::uint64_t offset, const std::uint8_t* in, std::size_t length);

    std::uint64_t sectorCount_;
    DWORD sectorSize_;
    int fileDescriptor_ = -1;           // image file, or -1 for memory
    static constexpr std::size_t kChunkSize = 64 * 1024;
    mutable std::mutex chunksMutex_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> chunks_;  // written parts, by chunk index
};

}  // namespace sim
