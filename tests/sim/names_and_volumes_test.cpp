// DOS device names stacked and removed as DefineDosDevice does them, and volumes with their
// extents and drive types.
#include <cstring>

#include "platform/volume.h"
#include "platform/volume_ioctl.h"
#include "stack_fixture.h"

namespace {

using namespace stack_test;
using namespace platform;

// Tests DOS device names and volumes in the simulated machine. Each name keeps a stack of
// definitions, newest first, and lookups through FindDevice and QueryDosDeviceW follow the newest
// one. Removal takes a definition off by exact target, by target prefix, or from the top. Volumes
// are built from (disk number, starting offset, length) extents, and the tests read them back
// through the volume disk extents control code and GetDriveTypeW.
constexpr DWORD kGetVolumeDiskExtents = 0x560000;

// Splits the NUL-separated list that QueryDosDeviceW writes into strings. A failed query returns
// 0, so the result is empty, and a null name lists every DOS name.
std::vector<std::wstring> Query(const wchar_t* name) {
    wchar_t buffer[512];
    const DWORD count = QueryDosDeviceW(name, buffer, 512);
    std::vector<std::wstring> targets;
    // The loop stops at the returned count or at the empty string that ends the list, and steps
    // past each string and its NUL. For "\Device\Second", "\Device\First" and a final NUL, it
    // reads at 0, then at 15, then stops at 29.
    for (DWORD at = 0; at < count && buffer[at] != L'\0'; at += static_cast<DWORD>(targets.back().size()) + 1) {
        targets.emplace_back(buffer + at);
    }
    return targets;
}

// Registers two NT device names over distinct disk images, so a FindDevice result shows which
// definition is in force.
class NamesTest : public StackTest {
protected:
    NamesTest() {
        machine_.deviceNames().AddDevice(L"\\Device\\First", first_);
        machine_.deviceNames().AddDevice(L"\\Device\\Second", second_);
    }

    std::shared_ptr<sim::Device> first_ = std::make_shared<sim::DiskImage>(8);
    std::shared_ptr<sim::Device> second_ = std::make_shared<sim::DiskImage>(8);
};

TEST_F(NamesTest, DefinitionsStackAndTheMostRecentIsInForce) {
    // Snapshot of the names before the test, compared at the end to show that every definition is
    // gone.
    const std::vector<std::wstring> before = machine_.deviceNames().DosNames();
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"probe", L"\\Device\\First"));
    // Names match without regard to case: defined as "probe", found as "PROBE".
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\PROBE"), first_);
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"Probe", L"\\Device\\Second"));
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\probe"), second_);
    // QueryDosDeviceW lists the stacked targets newest first.
    EXPECT_EQ(Query(L"probe"), (std::vector<std::wstring>{L"\\Device\\Second", L"\\Device\\First"}));

    // Removal by target: exactly, or the most recent definition the target begins.
    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"probe",
                                  L"\\Device\\Fir"));
    // With DDD_EXACT_MATCH_ON_REMOVE, a target that only begins "\Device\First" matches nothing.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without exact match, the prefix removes the older First definition even though Second is
    // newer and stays in force.
    EXPECT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, L"probe", L"\\Device\\Fir"));
    EXPECT_EQ(Query(L"probe"), (std::vector<std::wstring>{L"\\Device\\Second"}));
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\probe"), second_);
    // Without a target the one in force goes; then the name is gone.
    EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"probe", nullptr));
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\probe"), nullptr);
    wchar_t buffer[64];
    // Once the last definition is removed, the name itself is gone, so the query fails.
    EXPECT_EQ(QueryDosDeviceW(L"probe", buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"probe", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(machine_.deviceNames().DosNames(), before) << "nothing is left behind";
}

TEST_F(NamesTest, ADefinitionOverADriversNameHidesItUntilItIsRemoved) {
    // A definition over the fixture's PhysicalDrive0 hides the drive that internalPath_ opens.
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"PhysicalDrive0", L"\\Device\\First"));
    EXPECT_EQ(machine_.FindDevice(internalPath_), first_);
    // The driver's own target stays below the definition in the list.
    EXPECT_EQ(Query(L"PhysicalDrive0"), (std::vector<std::wstring>{L"\\Device\\First", L"\\Device\\Harddisk0\\DR0"}));
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                                 L"PhysicalDrive0", L"\\Device\\First"));
    EXPECT_EQ(machine_.FindDevice(internalPath_), internal_);

    // A DOS path stands for another DOS name, which opens what that name opens.
    ASSERT_TRUE(DefineDosDeviceW(0, L"alias", L"PhysicalDrive0"));
    EXPECT_EQ(Query(L"alias"), (std::vector<std::wstring>{L"\\??\\PhysicalDrive0"}));
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\alias"), internal_);
    ASSERT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"alias", L"PhysicalDrive0"));
}

TEST_F(NamesTest, QueriesAndDefinitionsRefuseWhatWindowsRefuses) {
    wchar_t small[8];
    // Eight characters cannot hold PhysicalDrive0's target, so the query fails instead of
    // truncating.
    EXPECT_EQ(QueryDosDeviceW(L"PhysicalDrive0", small, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"", L"\\Device\\First"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A definition that removes nothing needs a target.
    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"probe", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null name lists all names, including the fixture's port and second drive.
    const auto names = Query(nullptr);
    EXPECT_NE(std::find(names.begin(), names.end(), L"Scsi0:"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"PhysicalDrive1"), names.end());
}

TEST_F(StackTest, VolumesTellTheirExtentsAndDriveTypes) {
    const std::uint64_t size = internal_->Media().SizeInBytes();
    // One extent on disk 0 from 1 MiB, covering half the internal disk.
    machine_.storage().AddVolume(L'C', {{0, 1 << 20, size / 2}});
    machine_.storage().AddVolume(L'E', {{0, 1 << 20, 1000}, {1, 0, 2000}, {0, 4 << 20, 3000}, {300, 0, 4000}});
    machine_.storage().AddVolume(L'F', {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 4, 5}});

    const Answer one = Send(L"\\\\.\\C:", kGetVolumeDiskExtents, {}, 104);
    ASSERT_TRUE(one.ok) << one.error;
    // 32 bytes is the 8-byte header with the count plus one 24-byte DISK_EXTENT.
    EXPECT_EQ(one.returned, 32u);
    VOLUME_DISK_EXTENTS extents;
    std::memcpy(&extents, one.out.data(), sizeof(extents));
    EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
    EXPECT_EQ(extents.Extents[0].DiskNumber, 0u);
    EXPECT_EQ(extents.Extents[0].StartingOffset, 1 << 20);
    EXPECT_EQ(extents.Extents[0].ExtentLength, static_cast<LONGLONG>(size / 2));

    const Answer four = Send(L"\\\\.\\E:", kGetVolumeDiskExtents, {}, 104);
    ASSERT_TRUE(four.ok);
    // Four extents fill the buffer exactly: 8 + 4 × 24 = 104.
    EXPECT_EQ(four.returned, 104u);
    DISK_EXTENT last;
    // The fourth extent starts at 8 + 3 × 24 = 80.
    std::memcpy(&last, four.out.data() + 8 + 3 * 24, sizeof(last));
    EXPECT_EQ(last.DiskNumber, 300u);
    EXPECT_EQ(last.ExtentLength, 4000);

    // More extents than the buffer holds: their number, the first of them, and ERROR_MORE_DATA.
    const Answer five = Send(L"\\\\.\\F:", kGetVolumeDiskExtents, {}, 104);
    // Five extents need 8 + 5 × 24 = 128 bytes, so 104 is not enough.
    EXPECT_FALSE(five.ok);
    EXPECT_EQ(five.error, ERROR_MORE_DATA);
    EXPECT_EQ(five.returned, 32u);
    EXPECT_EQ(Le32(five.out, 0), 5u);
    EXPECT_TRUE(Send(L"\\\\.\\F:", kGetVolumeDiskExtents, {}, VolumeDiskExtentsSize(5)).ok);
    // 31 bytes cannot hold even the header and one extent, so the call fails instead of reporting
    // more data.
    EXPECT_EQ(Send(L"\\\\.\\C:", kGetVolumeDiskExtents, {}, 31).error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(Send(L"\\\\.\\C:", kGetDriveGeometry, {}, 24).error, ERROR_INVALID_FUNCTION);

    // A volume on a drive with removable media is removable.
    auto stick = std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(2048));
    stick->SetGeometry({.cylinders = 1, .mediaType = sim::PhysicalDisk::kRemovableMedia, .tracksPerCylinder = 64,
                        .sectorsPerTrack = 32, .bytesPerSector = 512});
    // The stick is added as disk 3, which the 'g' volume's only extent names.
    machine_.storage().AddDisk(stick, usb_, {}, 3);
    // The drive letter is given in lowercase here but reported and removed as 'G'.
    machine_.storage().AddVolume(L'g', {{3, 0, 512}});
    // A null root means the current drive, here C. Only a bare drive root counts: "C" without a
    // colon and a subdirectory get DRIVE_NO_ROOT_DIR.
    const std::pair<const wchar_t*, UINT> types[] = {
        {L"C:\\", DRIVE_FIXED}, {L"c:", DRIVE_FIXED},        {nullptr, DRIVE_FIXED},        {L"G:\\", DRIVE_REMOVABLE},
        {L"Q:\\", DRIVE_NO_ROOT_DIR}, {L"C", DRIVE_NO_ROOT_DIR}, {L"C:\\Windows\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& [root, type] : types) EXPECT_EQ(GetDriveTypeW(root), type) << (root ? root : L"(none)");
    machine_.storage().RemoveVolume(L'G');
    EXPECT_EQ(GetDriveTypeW(L"G:\\"), DRIVE_NO_ROOT_DIR);
    // Removing the volume also removes its \\.\G: device name.
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\G:"), nullptr);
}

}  // namespace
