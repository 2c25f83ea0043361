#include <cstring>
#include <vector>

#include "fixture.h"
#include "platform/device.h"

namespace conformance {
namespace {

using namespace platform;

constexpr DWORD kSector = Environment::kSectorSize;

HANDLE OpenDisk(const Environment& env, DWORD access) {
    return CreateFileW(env.DiskPath().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

std::vector<std::uint8_t> Pattern(std::uint64_t firstSector, int sectors) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * kSector);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Environment::PatternByte(firstSector + i / kSector, i % kSector);
    return bytes;
}

TEST_F(PlatformConformance, ReadsSectorsAtThePositionSet) {
    ScopedHandle disk(OpenDisk(*env, GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(disk.valid()) << GetLastError();

    std::vector<std::uint8_t> buffer(2 * kSector);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(read, kSector);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector), Pattern(0, 1));

    // The read moved the position on by one sector.
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector), Pattern(1, 1));

    LONG high = 0;
    EXPECT_EQ(SetFilePointer(disk.get(), 3 * kSector, &high, FILE_BEGIN), 3 * kSector);
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), 2 * kSector, &read));
    EXPECT_EQ(read, 2 * kSector);
    EXPECT_EQ(buffer, Pattern(3, 2));

    // Without the high half the distance is a signed 32-bit number.
    EXPECT_EQ(SetFilePointer(disk.get(), 5 * kSector, nullptr, FILE_BEGIN), 5 * kSector);
    EXPECT_EQ(SetFilePointer(disk.get(), -static_cast<LONG>(kSector), nullptr, FILE_CURRENT), 4 * kSector);
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector), Pattern(4, 1));
}

TEST_F(PlatformConformance, WrittenSectorsReadBack) {
    ScopedHandle disk(OpenDisk(*env, GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(disk.valid()) << GetLastError();
    const DWORD offset = Environment::kFirstScratchSector * kSector;

    std::vector<std::uint8_t> written(2 * kSector);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    ASSERT_EQ(SetFilePointer(disk.get(), offset, nullptr, FILE_BEGIN), offset);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(disk.get(), written.data(), static_cast<DWORD>(written.size()), &done));
    EXPECT_EQ(done, written.size());

    std::vector<std::uint8_t> read(written.size());
    ASSERT_EQ(SetFilePointer(disk.get(), offset, nullptr, FILE_BEGIN), offset);
    ASSERT_TRUE(ReadFile(disk.get(), read.data(), static_cast<DWORD>(read.size()), &done));
    EXPECT_EQ(read, written);
}

TEST_F(PlatformConformance, ANegativePositionIsRefusedAndTheOldOneKept) {
    ScopedHandle disk(OpenDisk(*env, GENERIC_READ));
    ASSERT_TRUE(disk.valid()) << GetLastError();
    ASSERT_EQ(SetFilePointer(disk.get(), 2 * kSector, nullptr, FILE_BEGIN), 2 * kSector);

    LONG high = -1;  // the 64-bit offset -2^32 + 512
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(disk.get(), kSector, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    std::vector<std::uint8_t> buffer(kSector);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(buffer, Pattern(2, 1));
}

TEST_F(PlatformConformance, TransfersStopAtTheEndOfTheImage) {
    ScopedHandle disk(OpenDisk(*env, GENERIC_READ));
    ASSERT_TRUE(disk.valid()) << GetLastError();
    constexpr DWORD kLast = Environment::kDiskSectors - 1;
    std::vector<std::uint8_t> buffer(2 * kSector, 0xCC);
    DWORD read = 99;

    // A read over the end succeeds with the bytes up to it; one at the end moves nothing.
    ASSERT_EQ(SetFilePointer(disk.get(), kLast * kSector, nullptr, FILE_BEGIN), kLast * kSector);
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), 2 * kSector, &read));
    EXPECT_EQ(read, kSector);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + kSector), Pattern(kLast, 1));
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(read, 0u);

    // A transfer of no bytes needs no buffer. (Writes over the end are not tried: Wine grows
    // the image file, where a drive has a fixed end.)
    ASSERT_EQ(SetFilePointer(disk.get(), 0, nullptr, FILE_BEGIN), 0u);
    read = 99;
    EXPECT_TRUE(ReadFile(disk.get(), nullptr, 0, &read));
    EXPECT_EQ(read, 0u);
}

TEST_F(PlatformConformance, TransfersNeedTheAccessTheHandleWasOpenedWith) {
    std::vector<std::uint8_t> buffer(kSector);
    DWORD done = 0;
    {
        ScopedHandle readOnly(OpenDisk(*env, GENERIC_READ));
        ASSERT_TRUE(readOnly.valid());
        EXPECT_FALSE(WriteFile(readOnly.get(), buffer.data(), kSector, &done));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    {
        ScopedHandle writeOnly(OpenDisk(*env, GENERIC_WRITE));
        ASSERT_TRUE(writeOnly.valid());
        EXPECT_FALSE(ReadFile(writeOnly.get(), buffer.data(), kSector, &done));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(PlatformConformance, OpeningAMissingDeviceFails) {
    SetLastError(0);
    const HANDLE handle = CreateFileW(env->MissingDevicePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(PlatformConformance, NarrowPathsOpenTheSameDevice) {
    std::string narrowPath;
    for (const wchar_t c : env->DiskPath()) narrowPath += static_cast<char>(c);
    ScopedHandle disk(CreateFileA(narrowPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(disk.valid()) << GetLastError();
    std::vector<std::uint8_t> buffer(kSector);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(disk.get(), buffer.data(), kSector, &read));
    EXPECT_EQ(buffer, Pattern(0, 1));
}

TEST_F(PlatformConformance, AnUnknownControlRequestFailsAndReturnsNothing) {
    ScopedHandle disk(OpenDisk(*env, GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(disk.valid());
    // A code of an unused device type and function: no driver answers it.
    constexpr DWORD kUnknownCode = (0x8123u << 16) | (0x0ABCu << 2);
    std::uint8_t out[16] = {};
    DWORD returned = 99;
    EXPECT_FALSE(DeviceIoControl(disk.get(), kUnknownCode, nullptr, 0, out, sizeof(out), &returned));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(returned, 0u);
}

TEST_F(PlatformConformance, ClosingAHandleTwiceFailsTheSecondTime) {
    const HANDLE disk = OpenDisk(*env, GENERIC_READ);
    ASSERT_TRUE(IsValidHandle(disk));
    EXPECT_TRUE(CloseHandle(disk));
    EXPECT_FALSE(CloseHandle(disk));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace conformance
