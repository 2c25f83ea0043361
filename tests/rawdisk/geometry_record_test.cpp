/*
 * Tests the disk-geometry recorder (getDiskConnected and trackio::ScanDiskGeometry) and the model
 * query (trackio::QueryDiskModel) against a simulated machine. Each fixture builds a sim::Machine,
 * makes it the active one for the platform calls, and attaches simulated physical drives at
 * \\.\PhysicalDriveN paths. A test then runs the code under test and checks two things: the
 * strings left under HKEY_CLASSES_ROOT\QmtGeometry, and the machine's trace of the CreateFile,
 * DeviceIoControl and registry calls it made. Injected faults make chosen calls fail so the tests
 * can cover error paths, and the fixture's destructor checks that no handle stayed open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/registry.h"
#include "platform/storage_ioctl.h"
#include "platform/text.h"
#include "rawdisk/geometry_record.h"
#include "rawdisk/trackio.h"
#include "sim/machine.h"
#include "sim/devices/physical_disk.h"

namespace {

using namespace platform;
using sim::PhysicalDisk;

// The seven subkeys of the record, in the order a deletion of the old record is expected to remove
// them.
const std::vector<std::string> kValueKeys = {"Cylinder", "Head", "MediaType", "Model",
                                             "SectorsPerTrack", "Size", "BytesPerSector"};

std::wstring DrivePath(int n) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(n); }

class GeometryRecordTest : public ::testing::Test {
protected:
    GeometryRecordTest() : active_(machine_) {}
    // Runs after every test body, so any path that leaks a drive or key handle fails the test.
    ~GeometryRecordTest() override { EXPECT_EQ(machine_.handles().OpenCount(), 0u); }

    std::shared_ptr<PhysicalDisk> AddDrive(int n, const PhysicalDisk::Geometry& geometry = kDisk,
                                           std::optional<std::string> productId = "ST3500418AS") {
        auto disk = std::make_shared<PhysicalDisk>(std::make_shared<sim::DiskImage>(64));
        disk->SetGeometry(geometry);
        // std::nullopt and an empty string are distinct cases, both checked to produce no Model
        // value.
        disk->SetProductId(std::move(productId));
        machine_.AddDevice(DrivePath(n), disk);
        return disk;
    }

    std::optional<std::string> Value(const std::string& key, const std::string& name) {
        // An empty key means the QmtGeometry root itself, which holds the HDD/ZIP kind for each
        // drive.
        return machine_.registry().String("HKEY_CLASSES_ROOT\\QmtGeometry" + (key.empty() ? "" : "\\" + key), name);
    }
    std::vector<std::string> ValueNames(const std::string& key) {
        return machine_.registry().ValueNames("HKEY_CLASSES_ROOT\\QmtGeometry" + (key.empty() ? "" : "\\" + key));
    }
    bool KeyExists(const std::string& key) {
        return machine_.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry" + (key.empty() ? "" : "\\" + key));
    }

    // 60801 × 255 × 63 × 512 gives the 500105249280 bytes expected as the Size value.
    static constexpr PhysicalDisk::Geometry kDisk{.cylinders = 60801, .mediaType = PhysicalDisk::kFixedMedia,
                                                  .tracksPerCylinder = 255, .sectorsPerTrack = 63,
                                                  .bytesPerSector = 512};

    sim::Machine machine_;
    // Declared after machine_, so it is built after the machine it activates and destroyed before
    // it.
    sim::ScopedActiveMachine active_;
};

TEST_F(GeometryRecordTest, RecordsEachDriveUntilTheFirstThatDoesNotAnswer) {
    AddDrive(0);
    AddDrive(1, {.cylinders = 1024, .mediaType = PhysicalDisk::kFixedMedia, .tracksPerCylinder = 16,
                 .sectorsPerTrack = 32, .bytesPerSector = 4096},
             "WDC WD5000AAKX-00ERMA0   ");
    // Drive 2 is absent, so the scan's open of drive 2 fails and stops it.
    AddDrive(3);  // beyond the gap: never probed

    EXPECT_EQ(getDiskConnected(), 2);

    EXPECT_EQ(Value("", "Disk0"), "HDD");
    EXPECT_EQ(Value("MediaType", "Disk0"), "Fixed hard disk media");
    EXPECT_EQ(Value("Cylinder", "Disk0"), "60801");
    EXPECT_EQ(Value("Head", "Disk0"), "255");
    EXPECT_EQ(Value("SectorsPerTrack", "Disk0"), "63");
    // Computed as cylinders × heads × sectors per track × bytes per sector; for Disk1, 1024 × 16 ×
    // 32 × 4096 = 2147483648.
    EXPECT_EQ(Value("Size", "Disk0"), "500105249280");
    EXPECT_EQ(Value("Model", "Disk0"), "ST3500418AS");
    EXPECT_EQ(Value("Cylinder", "Disk1"), "1024");
    EXPECT_EQ(Value("Head", "Disk1"), "16");
    EXPECT_EQ(Value("SectorsPerTrack", "Disk1"), "32");
    EXPECT_EQ(Value("Size", "Disk1"), "2147483648");
    EXPECT_EQ(Value("Model", "Disk1"), "WDC WD5000AAKX-00ERMA0   ");  // as the driver gave it
    for (const std::string key : {"", "MediaType", "Cylinder", "Head", "SectorsPerTrack", "Size", "Model"}) {
        EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Disk0", "Disk1"})) << key;
    }
    // The BytesPerSector key is created but never receives a value.
    EXPECT_TRUE(KeyExists("BytesPerSector"));
    EXPECT_TRUE(ValueNames("BytesPerSector").empty());

    // Each drive is opened for queries only, and each value is a string without its terminator.
    const auto opens = machine_.trace().Calls("CreateFile");
    ASSERT_GE(opens.size(), 5u);
    EXPECT_EQ(opens[0].target, DrivePath(0));
    // Zero access asks for no read or write rights, which is enough for the geometry and property
    // queries.
    EXPECT_EQ(opens[0].access, 0u);
    EXPECT_EQ(opens[0].shareMode, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(opens[0].disposition, OPEN_EXISTING);
    // The last open is the failed probe of the missing drive 2.
    EXPECT_EQ(opens.back().target, DrivePath(2));
    for (const auto& open : opens) EXPECT_NE(open.target, DrivePath(3));
    for (const auto& set : machine_.trace().Calls("RegSetValue")) {
        EXPECT_EQ(set.code, REG_SZ);
        EXPECT_EQ(set.access, KEY_ALL_ACCESS);
        EXPECT_EQ(set.input.size(), set.length);
        EXPECT_NE(set.input.back(), 0) << platform::WideToUtf8(set.target);
    }
    std::vector<std::string> firstDriveKeys;
    // Collects, in write order, every key that received a Disk0 value: the kind first, then the
    // six detail values.
    for (const auto& set : machine_.trace().Calls("RegSetValue")) {
        if (set.text == L"Disk0") firstDriveKeys.push_back(platform::WideToUtf8(set.target));
    }
    const std::string root = "HKEY_CLASSES_ROOT\\QmtGeometry";
    EXPECT_EQ(firstDriveKeys, (std::vector<std::string>{root, root + "\\MediaType", root + "\\Cylinder", root + "\\Head",
                                                        root + "\\SectorsPerTrack", root + "\\Size", root + "\\Model"}));
    const auto requests = machine_.trace().Calls("DeviceIoControl");
    ASSERT_FALSE(requests.empty());
    const auto& geometry = requests[0];
    EXPECT_EQ(geometry.code, IOCTL_DISK_GET_DRIVE_GEOMETRY);
    EXPECT_EQ(geometry.inSize, 0u);
    // 24 bytes is the size of DISK_GEOMETRY, the structure this query fills.
    EXPECT_EQ(geometry.outSize, 24u);
}

TEST_F(GeometryRecordTest, WithoutDriveZeroTheOldRecordGivesWayToEmptyKeys) {
    // Plants an old record for a drive that no longer exists, so the test can check that it is
    // removed.
    machine_.registry().SetString("HKEY_CLASSES_ROOT\\QmtGeometry", "Disk4", "HDD");
    for (const std::string& key : kValueKeys) {
        machine_.registry().SetString("HKEY_CLASSES_ROOT\\QmtGeometry\\" + key, "Disk4", "old");
    }
    AddDrive(1);

    // With no drive 0 the scan records nothing and returns 0, yet the old Disk4 values are still
    // gone.
    EXPECT_EQ(getDiskConnected(), 0);
    EXPECT_TRUE(ValueNames("").empty());
    for (const std::string& key : kValueKeys) {
        EXPECT_TRUE(KeyExists(key)) << key;
        EXPECT_TRUE(ValueNames(key).empty()) << key;
    }

    // The subkeys went first, each opened for deletion, then the key itself; then the new keys.
    std::vector<std::string> deleted;
    for (const auto& entry : machine_.trace().Entries()) {
        // Everything traced before the first key creation belongs to the deletion phase.
        if (entry.call == "RegCreateKey") break;
        if (entry.call == "RegOpenKey") {
            EXPECT_EQ(entry.access, DELETE);
        }
        if (entry.call == "RegDeleteKey") deleted.push_back(platform::WideToUtf8(entry.target));
    }
    std::vector<std::string> expected;
    for (const std::string& key : kValueKeys) expected.push_back("HKEY_CLASSES_ROOT\\QmtGeometry\\" + key);
    expected.push_back("HKEY_CLASSES_ROOT\\QmtGeometry");
    EXPECT_EQ(deleted, expected);
}

TEST_F(GeometryRecordTest, AKeyThatCannotBeDeletedStaysAndTheScanGoesOn) {
    machine_.registry().SetString("HKEY_CLASSES_ROOT\\QmtGeometry\\Model", "Disk4", "old");
    machine_.registry().SetString("HKEY_CLASSES_ROOT\\QmtGeometry\\Size", "Disk4", "old");
    // The Model subkey cannot be opened for deletion, so it keeps its old value, while Size is
    // deleted and recreated.
    machine_.faults().Inject({.call = "RegOpenKey", .target = L"HKEY_CLASSES_ROOT\\QmtGeometry\\Model"});
    AddDrive(0);

    EXPECT_EQ(getDiskConnected(), 1);
    EXPECT_EQ(Value("Model", "Disk4"), "old");
    EXPECT_FALSE(Value("Size", "Disk4"));
    EXPECT_EQ(Value("Size", "Disk0"), "500105249280");
}

TEST_F(GeometryRecordTest, WithAllTenDrivesTheResultIsOne) {
    // Drive 10 exists but is never opened, so probing covers at most drives 0 to 9; the expected
    // result with all ten present is 1.
    for (int n = 0; n < 10; ++n) AddDrive(n);
    AddDrive(10);
    EXPECT_EQ(getDiskConnected(), 1);
    EXPECT_EQ(Value("", "Disk9"), "HDD");
    EXPECT_EQ(ValueNames("Size").size(), 10u);
    for (const auto& open : machine_.trace().Calls("CreateFile")) EXPECT_NE(open.target, DrivePath(10));
}

// With 255 heads, 63 sectors and 512 bytes, each cylinder is 8225280 bytes. For 2^31 cylinders,
// the low 32 bits read as signed give -2147483648, while the size is 2^31 × 8225280 =
// 17663654300221440. For 2^32 + 5 cylinders, the Cylinder value keeps only 5, but the size is
// (2^32 + 5) × 8225280 = 35327308641569280.
TEST_F(GeometryRecordTest, CylindersKeepTheirLowThirtyTwoBitsAndTheSizeAllSixtyFour) {
    struct Case {
        std::int64_t cylinders;
        const char* cylinderText;
        const char* sizeText;
    };
    const Case cases[] = {
        {std::int64_t{1} << 31, "-2147483648", "17663654300221440"},
        {(std::int64_t{1} << 32) + 5, "5", "35327308641569280"},
        {0, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinders);
        AddDrive(0, {.cylinders = c.cylinders, .mediaType = PhysicalDisk::kFixedMedia, .tracksPerCylinder = 255,
                     .sectorsPerTrack = 63, .bytesPerSector = 512});
        EXPECT_EQ(getDiskConnected(), 1);
        EXPECT_EQ(Value("Cylinder", "Disk0"), c.cylinderText);
        EXPECT_EQ(Value("Size", "Disk0"), c.sizeText);
    }
}

// Only kFixedMedia is recorded as HDD; every other value, known or not, falls into the ZIP kind
// with the removable description.
TEST_F(GeometryRecordTest, EveryMediaTypeButFixedMediaCountsAsRemovable) {
    struct Case {
        std::int32_t mediaType;
        const char* kind;
        const char* description;
    };
    const Case cases[] = {
        {PhysicalDisk::kFixedMedia, "HDD", "Fixed hard disk media"},
        {PhysicalDisk::kRemovableMedia, "ZIP", "Removable media other than floppy"},
        {0, "ZIP", "Removable media other than floppy"},  // unknown
        {2, "ZIP", "Removable media other than floppy"},  // a 3.5" floppy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        PhysicalDisk::Geometry geometry = kDisk;
        geometry.mediaType = c.mediaType;
        AddDrive(0, geometry);
        EXPECT_EQ(getDiskConnected(), 1);
        EXPECT_EQ(Value("", "Disk0"), c.kind);
        EXPECT_EQ(Value("MediaType", "Disk0"), c.description);
    }
}

TEST_F(GeometryRecordTest, ADriveWithoutProductIdGetsNoModelValue) {
    AddDrive(0, kDisk, std::nullopt);
    AddDrive(1, kDisk, "");
    EXPECT_EQ(getDiskConnected(), 2);
    // Size still has both drives, so a missing product id only skips the Model value and the drive
    // is still counted.
    EXPECT_TRUE(ValueNames("Model").empty());
    EXPECT_EQ(ValueNames("Size").size(), 2u);
}

TEST_F(GeometryRecordTest, AKeyThatCannotBeCreatedEndsTheCallWithZero) {
    for (const std::string failing : {"", "Size"}) {
        SCOPED_TRACE(failing);
        // Each case gets its own machine so the keys left by one failure cannot affect the next
        // case.
        sim::Machine machine;
        sim::ScopedActiveMachine active(machine);
        machine.AddDevice(DrivePath(0), std::make_shared<PhysicalDisk>(std::make_shared<sim::DiskImage>(64)));
        // An empty name fails the root key itself; "Size" fails a subkey created after
        // SectorsPerTrack and before BytesPerSector.
        const std::string path = "HKEY_CLASSES_ROOT\\QmtGeometry" + (failing.empty() ? "" : "\\" + failing);
        machine.faults().Inject({.call = "RegCreateKey", .target = platform::Utf8ToWide(path)});

        EXPECT_EQ(getDiskConnected(), 0);
        // All keys are created before any drive is opened, so a creation failure stops the call
        // before probing.
        EXPECT_EQ(machine.trace().Count("CreateFile"), 0u);  // no drive probed
        // The keys created before stay, without values.
        const bool rootCreated = !failing.empty();
        EXPECT_EQ(machine.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry\\SectorsPerTrack"), rootCreated);
        EXPECT_FALSE(machine.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry\\Size"));
        EXPECT_FALSE(machine.registry().Exists("HKEY_CLASSES_ROOT\\QmtGeometry\\BytesPerSector"));
        EXPECT_EQ(machine.handles().OpenCount(), 0u);
    }
}

TEST_F(GeometryRecordTest, ADriveWhoseGeometryCannotBeReadEndsTheScan) {
    AddDrive(0);
    AddDrive(1);
    AddDrive(2);
    // Drive 1's geometry query fails, so the scan stops at drive 1 even though drive 2 answers.
    machine_.faults().Inject({.call = "DeviceIoControl", .target = DrivePath(1), .code = IOCTL_DISK_GET_DRIVE_GEOMETRY});
    EXPECT_EQ(getDiskConnected(), 1);
    EXPECT_EQ(ValueNames("Size"), std::vector<std::string>{"Disk0"});

    // A failed value write goes unnoticed.
    machine_.faults().Inject({.call = "RegSetValue", .target = L"HKEY_CLASSES_ROOT\\QmtGeometry\\Head"});
    // The earlier geometry fault no longer applies here, so all three drives answer. The failed
    // Head write costs Disk0 only its Head value, and the count of 3 is unaffected.
    EXPECT_EQ(trackio::ScanDiskGeometry(), 3);
    EXPECT_EQ(ValueNames("Head"), (std::vector<std::string>{"Disk1", "Disk2"}));
    EXPECT_EQ(ValueNames("Size").size(), 3u);
}

// A drive whose driver answers the descriptor query with the bytes a test gives, as many of
// them as `returned` allows.
class DescriptorDevice : public sim::Device {
public:
    std::vector<std::uint8_t> descriptor;
    // 0xFFFF is far above any descriptor used here, so by default only the descriptor and output
    // sizes limit the copy.
    std::size_t returned = 0xFFFF;

    sim::IoResult Control(DWORD code, std::span<const std::uint8_t>, std::span<std::uint8_t> out) override {
        if (code != IOCTL_STORAGE_QUERY_PROPERTY) return sim::IoResult::Failure(ERROR_INVALID_FUNCTION);
        // Returns the smallest of the prepared bytes, the caller's buffer and the test's cap, so
        // the cap can simulate a driver answering with fewer bytes.
        const std::size_t n = std::min({descriptor.size(), out.size(), returned});
        std::copy_n(descriptor.begin(), n, out.begin());
        return sim::IoResult::Success(static_cast<DWORD>(n));
    }
};

// A descriptor whose header claims `size` bytes, with its product id offset and text.
std::vector<std::uint8_t> Descriptor(DWORD size, DWORD productIdOffset, const std::string& tail) {
    // Follows the STORAGE_DEVICE_DESCRIPTOR layout: Version at 0, Size at 4, ProductIdOffset at
    // 16, and the variable data starting at byte 40.
    std::vector<std::uint8_t> bytes(40 + tail.size());
    // The size goes into both Version and Size, so the header alone reports it.
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    std::memcpy(bytes.data() + 16, &productIdOffset, 4);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 40);
    return bytes;
}

TEST_F(GeometryRecordTest, TheModelIsReadOnlyWithinTheReturnedBytes) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> descriptor;
        std::size_t returned;
        std::string model;
    };
    // The offset field cut after its first byte, which alone would point at a text.
    std::vector<std::uint8_t> offsetCutShort = Descriptor(40, 8, "");
    // Byte 8 lies within the 17 returned bytes, so a reader that took only byte 16 (value 8) as
    // the offset would find "X" there.
    offsetCutShort[8] = 'X';
    const Case cases[] = {
        {"terminated", Descriptor(50, 40, std::string("Model 1\0\0\0", 10)), 0xFFFF, "Model 1"},
        {"no terminator", Descriptor(48, 40, "ABCDEFGH"), 0xFFFF, "ABCDEFGH"},
        {"fewer bytes than the header claims", Descriptor(60, 40, std::string("ABCDEFGH\0", 9)), 44, "ABCD"},
        {"offset past the returned bytes", Descriptor(40, 60, ""), 0xFFFF, ""},
        {"offset at the end", Descriptor(48, 48, "ABCDEFGH"), 0xFFFF, ""},
        {"too short for the offset", Descriptor(40, 30, ""), 19, ""},
        {"offset field cut short", offsetCutShort, 17, ""},
        {"no offset", Descriptor(48, 0, "ABCDEFGH"), 0xFFFF, ""},
    };
    auto device = std::make_shared<DescriptorDevice>();
    machine_.AddDevice(DrivePath(4), device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->descriptor = c.descriptor;
        device->returned = c.returned;
        // Starting from "stale" shows that the model string is overwritten even when the result is
        // empty.
        std::string model = "stale";
        EXPECT_EQ(trackio::QueryDiskModel(4, model), 0u);
        EXPECT_EQ(model, c.model);
    }
    // The second query asks for the size the header gave.
    const auto queries = machine_.trace().Calls("DeviceIoControl");
    ASSERT_GE(queries.size(), 2u);
    // The first query sends a 12-byte all-zero STORAGE_PROPERTY_QUERY, meaning the standard device
    // property, and reads back only the 8-byte header.
    EXPECT_EQ(queries[0].inSize, 12u);
    EXPECT_EQ(queries[0].input, std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(queries[0].outSize, 8u);
    // 50 is the size claimed by the first case's header.
    EXPECT_EQ(queries[1].outSize, 50u);
}

// The header names the size of the descriptor; one larger than a 32-bit process can hold fails
// the query with ERROR_NOT_ENOUGH_MEMORY, without the second query.
TEST_F(GeometryRecordTest, ADescriptorTooLargeToAllocateFailsTheModelQuery) {
    auto device = std::make_shared<DescriptorDevice>();
    machine_.AddDevice(DrivePath(4), device);
    // 0x80000000 bytes is 2 GiB, already more than a 32-bit process can allocate.
    for (const DWORD size : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        device->descriptor = Descriptor(size, 40, std::string("Model 1\0", 8));
        // Clearing the trace makes the single DeviceIoControl count apply to this size alone.
        machine_.trace().Clear();
        std::string model = "stale";
        EXPECT_EQ(trackio::QueryDiskModel(4, model), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(model, "");
        EXPECT_EQ(machine_.trace().Count("DeviceIoControl"), 1u);
        EXPECT_EQ(machine_.handles().OpenCount(), 0u);
    }
}

TEST_F(GeometryRecordTest, AFailedModelQueryGivesItsErrorAndAnEmptyModel) {
    AddDrive(0);
    std::string model = "stale";
    // No drive 6 exists, so the open fails and its error is returned.
    EXPECT_EQ(trackio::QueryDiskModel(6, model), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(model, "");

    for (const int skip : {0, 1}) {  // the header query, then the descriptor query
        SCOPED_TRACE(skip);
        // skip lets that many matching calls succeed first, so skip 1 fails the descriptor query
        // after a good header query.
        machine_.faults().Inject({.call = "DeviceIoControl", .target = DrivePath(0),
                                  .code = IOCTL_STORAGE_QUERY_PROPERTY, .skip = skip, .error = ERROR_IO_DEVICE});
        // The close that follows the failed query changes the last error: the query's must come back.
        machine_.faults().Inject({.call = "CloseHandle", .target = DrivePath(0), .errorAfterSuccess = ERROR_NOT_READY});
        model = "stale";
        EXPECT_EQ(trackio::QueryDiskModel(0, model), ERROR_IO_DEVICE);
        EXPECT_EQ(model, "");
    }
    // Once the injected faults no longer apply, the same drive gives the default product id that
    // AddDrive set.
    EXPECT_EQ(trackio::QueryDiskModel(0, model), 0u);
    EXPECT_EQ(model, "ST3500418AS");
}

}  // namespace
