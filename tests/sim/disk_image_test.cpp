/*
 * Drives a simulated disk image through the platform's file calls, on a machine the fixture makes
 * active. CreateFileW opens the disk by device name, and SetFilePointer, ReadFile and WriteFile
 * then work on it in 512-byte sectors. The tests pin four rules: transfers must cover whole
 * sectors, they stop short at the disk's end, negative positions are refused, and offsets past 32
 * bits are reached through the high half of the position. Another test pins that an image opened
 * from a file writes back into that file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/device.h"
#include "sim/devices/disk_image.h"
#include "sim/machine.h"

namespace {

using namespace platform;

class DiskImageTest : public ::testing::Test {
protected:
    DiskImageTest() : active_(machine_) {}

    HANDLE Open(const wchar_t* path = L"\\\\.\\PhysicalDrive0") {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    }

    sim::Machine machine_;
    // active_ is declared after machine_, so it is built from a finished machine and destroyed
    // before it.
    sim::ScopedActiveMachine active_;
};

TEST_F(DiskImageTest, TransfersMustCoverWholeSectors) {
    // DiskImage takes a sector count; 8 sectors are 4096 bytes.
    machine_.AddDevice(L"\\\\.\\PhysicalDrive0", std::make_shared<sim::DiskImage>(8));
    ScopedHandle disk(Open());
    std::vector<std::uint8_t> buffer(1024);
    // Starts at 7 so the check below shows that the failed read set it to 0.
    DWORD done = 7;

    // 100 bytes is not a multiple of 512.
    EXPECT_FALSE(ReadFile(disk.get(), buffer.data(), 100, &done));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(done, 0u);

    // 256 is mid-sector, so even a whole-sector write is refused when it starts there.
    ASSERT_EQ(SetFilePointer(disk.get(), 256, nullptr, FILE_BEGIN), 256u);
    EXPECT_FALSE(WriteFile(disk.get(), buffer.data(), 512, &done));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DiskImageTest, TransfersStopAtTheEndOfTheDisk) {
    machine_.AddDevice(L"\\\\.\\PhysicalDrive0", std::make_shared<sim::DiskImage>(4));
    ScopedHandle disk(Open());
    std::vector<std::uint8_t> buffer(1024);
    DWORD done = 0;

    // 4 sectors end at 2048. From 1536 only the last sector remains, so a 1024-byte read returns
    // 512 and leaves the position at the end.
    ASSERT_EQ(SetFilePointer(disk.get(), 3 * 512, nullptr, FILE_BEGIN), 3u * 512);
    EXPECT_TRUE(ReadFile(disk.get(), buffer.data(), 1024, &done));
    EXPECT_EQ(done, 512u);
    // At the end a read still succeeds, with 0 bytes, instead of failing.
    EXPECT_TRUE(ReadFile(disk.get(), buffer.data(), 512, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(DiskImageTest, NegativePositionsAreRefused) {
    machine_.AddDevice(L"\\\\.\\PhysicalDrive0", std::make_shared<sim::DiskImage>(4));
    ScopedHandle disk(Open());
    // A high half of -1 with a low half of 0 gives a negative 64-bit offset.
    LONG high = -1;
    EXPECT_EQ(SetFilePointer(disk.get(), 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
}

TEST_F(DiskImageTest, PositionsBeyondFourGigabytesUseTheHighHalf) {
    // 2^23 sectors of 512 bytes: 4 GiB, with the last sectors at offsets above 32 bits.
    auto disk = std::make_shared<sim::DiskImage>((std::uint64_t{1} << 23) + 2);
    const std::uint64_t offset = std::uint64_t{1} << 32;
    const std::vector<std::uint8_t> marker(512, 0x5A);
    disk->SetBytes(offset, marker);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive0", disk);

    ScopedHandle handle(Open());
    // High 1 and low 0 ask for 2^32; the low half returned is 0 and the high half stays 1.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(handle.get(), 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 1);
    std::vector<std::uint8_t> buffer(512);
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(handle.get(), buffer.data(), 512, &done));
    EXPECT_EQ(buffer, marker);
    // The trace keeps the full 64-bit position of the read.
    EXPECT_EQ(machine_.trace().Calls("ReadFile").back().position, offset);
}

TEST_F(DiskImageTest, AnImageFileHoldsTheSectors) {
    const auto file = machine_.files().Root() / "disk.img";
    {
        // The stream closes at the end of this block, so the bytes are in the file before the
        // image opens it.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> bytes(4 * 512, 0x11);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto image = sim::DiskImage::OpenImageFile(file);
    ASSERT_NE(image, nullptr);
    // 2048 bytes make 4 sectors.
    EXPECT_EQ(image->SectorCount(), 4u);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive0", image);

    ScopedHandle disk(Open());
    const std::vector<std::uint8_t> written(512, 0x22);
    DWORD done = 0;
    ASSERT_EQ(SetFilePointer(disk.get(), 512, nullptr, FILE_BEGIN), 512u);
    ASSERT_TRUE(WriteFile(disk.get(), written.data(), 512, &done));

    // Reading the file back shows sector 1, bytes 512 to 1023, changed, while the bytes on either
    // side keep 0x11.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> content(4 * 512);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_EQ(content[511], 0x11);
    EXPECT_EQ(content[512], 0x22);
    EXPECT_EQ(content[1023], 0x22);
    EXPECT_EQ(content[1024], 0x11);
}

}  // namespace
