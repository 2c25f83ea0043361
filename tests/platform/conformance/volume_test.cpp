// Volumes and DOS device names: drive types of roots, DOS names defined, looked up and
// removed, the disk extents of the system volume, and the SCSI address of a disk drive.
//
// What Wine 8 lacks, each test says where it stops: it keeps one definition of a DOS name,
// which QueryDosDevice does not show and CreateFile does not follow; its volumes answer the
// extents request with none, whatever the buffer; its disks answer no SCSI address.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/device.h"
#include "platform/scsi_ioctl.h"
#include "platform/storage_ioctl.h"
#include "platform/volume.h"
#include "platform/volume_ioctl.h"

namespace conformance {
namespace {

using namespace platform;

constexpr const wchar_t* kName = L"OculonConformanceName";

// Splits what QueryDosDeviceW returns, a run of zero-ended strings, into a list. After each string
// it moves past the string and its zero, and it stops at an empty string or at the count of
// characters the call wrote. For example, "A\0BC\0\0" with a count of 6 yields "A" and "BC" and
// stops at index 5. A failed query, with a count of 0, yields an empty list.
std::vector<std::wstring> Definitions(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD count = QueryDosDeviceW(name, buffer, 1024);
    std::vector<std::wstring> targets;
    for (DWORD at = 0; at < count && buffer[at] != L'\0'; at += static_cast<DWORD>(targets.back().size()) + 1) {
        targets.emplace_back(buffer + at);
    }
    return targets;
}

TEST_F(PlatformConformance, RootsWithAVolumeHaveADriveTypeAndOthersNone) {
    // A drive letter with or without the backslash names the root.
    EXPECT_EQ(GetDriveTypeW(L"C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"C:"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(L"Q:\\"), DRIVE_NO_ROOT_DIR);
    // A letter without a colon is not a root.
    EXPECT_EQ(GetDriveTypeW(L"C"), DRIVE_NO_ROOT_DIR);
}

TEST_F(PlatformConformance, DosNameDefinitionsStackAndComeOffAsAsked) {
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, kName, L"\\Device\\OculonFirst"));
    // Under Wine only the single definition is kept: it is removed, and a second remove finds
    // nothing.
    if (env->IsWine()) {
        EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, kName, nullptr));
        EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, kName, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        return;
    }
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, kName, L"\\Device\\OculonSecond"));
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, kName, L"\\Device\\OculonThird"));
    // Definitions are listed newest first.
    EXPECT_EQ(Definitions(kName), (std::vector<std::wstring>{L"\\Device\\OculonThird", L"\\Device\\OculonSecond",
                                                             L"\\Device\\OculonFirst"}));
    // An exact match takes only its own definition; a target matches the beginning of one.
    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, kName,
                                  L"\\Device\\OculonSec"));
    // The exact match fails because "OculonSec" is only the beginning of a target.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without the exact flag, the same text removes the definition it begins, the second one.
    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, kName, L"\\Device\\OculonSec"));
    EXPECT_EQ(Definitions(kName), (std::vector<std::wstring>{L"\\Device\\OculonThird", L"\\Device\\OculonFirst"}));
    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, kName,
                                 L"\\Device\\OculonFirst"));
    // Without a target the one in force comes off, and with the last the name is gone.
    EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, kName, nullptr));
    wchar_t buffer[64];
    EXPECT_EQ(QueryDosDeviceW(kName, buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, kName, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformConformance, QueriesOfDosNamesRefuseUnknownNamesAndSmallBuffers) {
    wchar_t small[3];
    // Three characters cannot hold the target of C: together with its terminators.
    EXPECT_EQ(QueryDosDeviceW(L"C:", small, 3), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(QueryDosDeviceW(L"OculonNoSuchName", small, 3), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    const std::vector<std::wstring> drive = Definitions(L"PhysicalDrive0");
    ASSERT_FALSE(drive.empty());
    // rfind with a start of 0 tests whether the first target begins with the disk device path.
    EXPECT_EQ(drive[0].rfind(L"\\Device\\Harddisk0", 0), 0u) << "a device path";
}

TEST_F(PlatformConformance, AnOpenOfADosNameReachesTheDeviceOfTheDefinitionInForce) {
    if (env->IsWine()) return;  // Wine follows no definition of its own making
    const std::vector<std::wstring> drive = Definitions(L"PhysicalDrive0");
    ASSERT_FALSE(drive.empty());
    // Points the name at the device behind PhysicalDrive0, so the open below reaches that disk.
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, kName, drive[0].c_str()));
    const std::wstring path = std::wstring(L"\\\\.\\") + kName;
    {
        // Access 0 is enough for the geometry request.
        ScopedHandle device(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        ASSERT_TRUE(device.valid()) << GetLastError();
        DISK_GEOMETRY geometry{};
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(device.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                    sizeof(geometry), &returned));
    }
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, kName,
                                 drive[0].c_str()));
    // Once the definition is removed, the same path no longer opens.
    EXPECT_FALSE(ScopedHandle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0)).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformConformance, TheSystemVolumeTellsTheDiskExtentsItLiesOn) {
    ScopedHandle volume(CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(volume.valid()) << GetLastError();
    // The buffer holds the extents structure with room for four extents.
    std::uint8_t buffer[VolumeDiskExtentsSize(4)] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof(buffer),
                                &returned))
        << GetLastError();
    VOLUME_DISK_EXTENTS extents;
    // The header and first extent are copied into a typed object instead of being read through a
    // cast of the byte array.
    std::memcpy(&extents, buffer, sizeof(extents));
    // The returned size is the size for the reported number of extents, but never less than the
    // structure itself. So a volume with no extents still returns the size of the structure with
    // one extent.
    EXPECT_EQ(returned, std::max<DWORD>(sizeof(VOLUME_DISK_EXTENTS), VolumeDiskExtentsSize(extents.NumberOfDiskExtents)));
    if (env->IsWine()) {
        EXPECT_EQ(extents.NumberOfDiskExtents, 0u);
        return;
    }
    ASSERT_GE(extents.NumberOfDiskExtents, 1u);
    EXPECT_GT(extents.Extents[0].ExtentLength, 0);
    // The structure with one extent must fit.
    EXPECT_FALSE(DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, 16, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PlatformConformance, ADiskDriveTellsItsScsiAddressToAQueryOnlyHandle) {
    // Access 0 opens the disk for queries only.
    ScopedHandle drive(CreateFileW(env->QueryDiskPath().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    ASSERT_TRUE(drive.valid()) << GetLastError();
    SCSI_ADDRESS address{};
    DWORD returned = 0;
    const BOOL answered = DeviceIoControl(drive.get(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof(address),
                                          &returned);
    if (env->IsWine()) {
        EXPECT_FALSE(answered);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        return;
    }
    ASSERT_TRUE(answered) << GetLastError();
    // The driver fills the whole address structure and records its size in the Length field as
    // well.
    EXPECT_EQ(returned, sizeof(address));
    EXPECT_EQ(address.Length, sizeof(address));
    // Four bytes cannot hold the address structure.
    EXPECT_FALSE(DeviceIoControl(drive.get(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, 4, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
}  // namespace conformance
