// Trackio.dll under Wine, as an outside program uses it: loaded by LoadLibrary, its exports
// found by their decorated names, run against a drive linked to an image file (prepared by
// tools/test) and against Wine's registry.
//
// What Wine answers: its stand-in for \\.\PhysicalDrive0 tells a geometry (a fixed disk) and a
// device descriptor without a product id, but cannot be read; a drive linked to an image file
// is read and written but answers no control request, the geometry included; other drive
// numbers do not open. So the geometry record holds drive 0 alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using GetDiskConnected = LONG(WINAPI*)();
using ReadPhysicalDisk = BOOL(WINAPI*)(const char*, LONG, LONG, void*);
using WritePhysicalDisk = BOOL(WINAPI*)(const char*, DWORD, DWORD, LONG, const void*);

// kSector is the byte size of a sector for every buffer below. kImageSectors is the sector count
// the image is taken to hold, so the past-the-end test reads across the image's last sector.
constexpr DWORD kSector = 512;
constexpr LONG kImageSectors = 256;

// Gives the byte the prepared image holds at an offset in a sector, kept to 8 bits: sector 115,
// offset 0 gives 805, which is 37 after the cast.
std::uint8_t PatternByte(std::uint64_t sector, std::size_t offset) {
    return static_cast<std::uint8_t>(sector * 7 + offset);
}

// Gives the expected image contents of a run of sectors starting at `first`. Here i / kSector
// picks the sector and i % kSector the offset, so byte 512 of Pattern(115, 5) is PatternByte(116,
// 0), which is 812, or 44.
std::vector<std::uint8_t> Pattern(std::uint64_t first, std::size_t sectors) {
    std::vector<std::uint8_t> bytes(sectors * kSector);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(first + i / kSector, i % kSector);
    return bytes;
}

// An unset or empty OCULON_TRACKIO_DISK both fall back to drive 6.
std::string TrackioDisk() {
    const char* disk = std::getenv("OCULON_TRACKIO_DISK");
    return disk != nullptr && *disk != '\0' ? disk : "\\\\.\\PhysicalDrive6";
}

class TrackioDll : public ::testing::Test {
protected:
    // Loads Trackio.dll from the test executable's own folder by replacing the file name after the
    // last backslash of the module path.
    void SetUp() override {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dll(path, length);
        dll.replace(dll.rfind(L'\\') + 1, std::wstring::npos, L"Trackio.dll");
        module_ = ::LoadLibraryW(dll.c_str());
        // A fatal failure here skips the test body, and TearDown still runs.
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << ::GetLastError();
        // These are 32-bit stdcall decorations: a leading underscore and the argument bytes after
        // '@'. The four arguments make 16 and the five make 20.
        getDiskConnected_ = Find<GetDiskConnected>("_getDiskConnected@0");
        readPhysicalDisk_ = Find<ReadPhysicalDisk>("_readPhysicalDisk@16");
        writePhysicalDisk_ = Find<WritePhysicalDisk>("_writePhysicalDisk@20");
        ASSERT_NE(getDiskConnected_, nullptr);
        ASSERT_NE(readPhysicalDisk_, nullptr);
        ASSERT_NE(writePhysicalDisk_, nullptr);
    }
    // module_ is still null when SetUp stopped before LoadLibrary succeeded.
    void TearDown() override {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }

    // An export by name, as the function type the caller knows it by.
    template <typename Function>
    Function Find(const char* name) const {
        // GetProcAddress gives null for a name the DLL does not export, and SetUp's assertions
        // catch that.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module_, name)));
    }

    // This is the loaded DLL and its three exports, set in SetUp and used by every test.
    HMODULE module_ = nullptr;
    GetDiskConnected getDiskConnected_ = nullptr;
    ReadPhysicalDisk readPhysicalDisk_ = nullptr;
    WritePhysicalDisk writePhysicalDisk_ = nullptr;
};

// Neither the bare names nor a name missing its leading underscore resolve, only the full
// decorated forms.
TEST_F(TrackioDll, ExportsOnlyTheDecoratedNames) {
    EXPECT_EQ(::GetProcAddress(module_, "getDiskConnected"), nullptr);
    EXPECT_EQ(::GetProcAddress(module_, "readPhysicalDisk"), nullptr);
    EXPECT_EQ(::GetProcAddress(module_, "writePhysicalDisk@20"), nullptr);
}

// The test writes 100 sectors at sector 120, then reads 110 from sector 115. Buffer offset 5 *
// kSector is sector 120 and 105 * kSector is sector 220, so the image pattern must survive on both
// sides of the write. The written range 120–219 lies clear of sectors 252–255 that the next test
// reads.
TEST_F(TrackioDll, WrittenSectorsReadBack) {
    const std::string disk = TrackioDisk();
    // 100 sectors: two chunks of 40 and a final partial chunk of 20.
    std::vector<std::uint8_t> data(100 * kSector);
    // Each byte is derived from its position, so a chunk written at the wrong place shows as a
    // mismatch. For example, i = 7 gives 31.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 / 7);
    ASSERT_NE(writePhysicalDisk_(disk.c_str(), 120, 0, 100, data.data()), 0);

    std::vector<std::uint8_t> buffer(110 * kSector);
    ASSERT_NE(readPhysicalDisk_(disk.c_str(), 115, 110, buffer.data()), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5 * kSector, Pattern(115, 5).begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin() + 5 * kSector));
    EXPECT_TRUE(std::equal(buffer.begin() + 105 * kSector, buffer.end(), Pattern(220, 5).begin()));

    // A run of no sectors is one request of no bytes, and succeeds.
    EXPECT_NE(readPhysicalDisk_(disk.c_str(), 3, 0, nullptr), 0);
}

// Reading 10 sectors from sector 252 takes four from inside the image and six past its end. The
// 0xCC fill shows the zeros were written by the DLL and not left over.
TEST_F(TrackioDll, SectorsPastTheEndOfTheImageReadAsZerosAndFailTheRead) {
    const std::string disk = TrackioDisk();
    std::vector<std::uint8_t> buffer(10 * kSector, 0xCC);
    EXPECT_EQ(readPhysicalDisk_(disk.c_str(), kImageSectors - 4, 10, buffer.data()), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4 * kSector, Pattern(kImageSectors - 4, 4).begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 4 * kSector, buffer.end()),
              std::vector<std::uint8_t>(6 * kSector, 0));
}

// "\\.\PhysicalDrive006" is 20 characters, one past the limit. "\\.\PhysicalDrive61" is 19
// characters and names a drive that does not open.
TEST_F(TrackioDll, PathsOfMoreThanNineteenCharactersAndMissingDrivesGiveZero) {
    std::vector<std::uint8_t> buffer(kSector, 0xCC);
    EXPECT_EQ(readPhysicalDisk_("\\\\.\\PhysicalDrive006", 0, 1, buffer.data()), 0);
    EXPECT_EQ(readPhysicalDisk_("\\\\.\\PhysicalDrive61", 0, 1, buffer.data()), 0);
    EXPECT_EQ(writePhysicalDisk_("\\\\.\\PhysicalDrive61", 0, 0, 1, buffer.data()), 0);
    // The 0xCC fill is still whole, so no failing call touched the buffer, the write's source
    // included.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kSector, 0xCC));
}

// The registry, read with the Windows API.
std::optional<std::string> RegistryString(const std::string& key, const char* name) {
    // A missing key, a missing value or a value of another type all give nullopt.
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
    char data[256] = {};
    // The buffer is offered one byte short, so its last byte stays zero even if the stored string
    // fills the rest without a terminator.
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    const LONG error = ::RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(opened);
    if (error != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(data);
}

// A missing key gives nullopt, which differs from a key that exists with no values (0). If the
// info query fails, the count stays 0.
std::optional<DWORD> ValueCount(const std::string& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
    DWORD values = 0;
    ::RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr);
    ::RegCloseKey(opened);
    return values;
}

// What a drive answers to the two queries, asked without the DLL.
struct DriveAnswer {
    // True only when the geometry request succeeded. The model is asked for either way.
    bool answers = false;
    DISK_GEOMETRY geometry{};
    // Stays empty when the descriptor carries no product id.
    std::string model;
};

DriveAnswer AskDrive(int n) {
    DriveAnswer answer;
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
    // The drive is opened with no read or write access, only to send the two control requests.
    HANDLE drive = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (drive == INVALID_HANDLE_VALUE) return answer;
    DWORD returned = 0;
    answer.answers = ::DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &answer.geometry,
                                       sizeof(answer.geometry), &returned, nullptr) != FALSE;
    // Zeroing gives PropertyId StorageDeviceProperty and QueryType PropertyStandardQuery, whose
    // enum values are both 0.
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    std::vector<char> descriptor(4096);
    if (::DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), descriptor.data(),
                          static_cast<DWORD>(descriptor.size()), &returned, nullptr) &&
        returned >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        const auto* header = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(descriptor.data());
        // An offset of 0 means there is no product id, and the offset must fall inside the bytes
        // returned.
        if (header->ProductIdOffset != 0 && header->ProductIdOffset < returned) {
            answer.model = descriptor.data() + header->ProductIdOffset;
        }
    }
    ::CloseHandle(drive);
    return answer;
}

// The test plants a value for a drive that is absent, asks the DLL for the drive count, then
// compares every recorded value with what the drives answer directly.
TEST_F(TrackioDll, RecordsTheDrivesWineAnswersForInItsRegistry) {
    // An old record, of a drive that is not there.
    HKEY stale = nullptr;
    ASSERT_EQ(::RegCreateKeyA(HKEY_CLASSES_ROOT, "QmtGeometry\\Model", &stale), ERROR_SUCCESS);
    ::RegSetValueExA(stale, "Disk7", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 3);
    ::RegCloseKey(stale);

    // The loop stops after the first drive without a geometry, so drives holds the answers up to
    // and including that drive. firstSilent stays 10 only if all ten answer.
    int firstSilent = 10;
    std::vector<DriveAnswer> drives;
    for (int n = 0; n < 10 && firstSilent == 10; ++n) {
        drives.push_back(AskDrive(n));
        if (!drives.back().answers) firstSilent = n;
    }
    // With drive 0 answering and drive 1 silent, firstSilent is 1 and the DLL must return 1. If
    // all ten answered, it must also return 1.
    const LONG expected = firstSilent == 10 ? 1 : firstSilent;
    EXPECT_EQ(getDiskConnected_(), expected);
    std::printf("Wine: the first drive without a geometry is drive %d\n", firstSilent);

    for (int n = 0; n < firstSilent; ++n) {
        const DriveAnswer& drive = drives[n];
        const std::string name = "Disk" + std::to_string(n);
        std::printf("Wine: drive %d has %lld cylinders, media type %d, %lu x %lu x %lu, model \"%s\"\n", n,
                    static_cast<long long>(drive.geometry.Cylinders.QuadPart), drive.geometry.MediaType,
                    drive.geometry.TracksPerCylinder, drive.geometry.SectorsPerTrack, drive.geometry.BytesPerSector,
                    drive.model.c_str());
        // Any media type other than FixedMedia is recorded as the removable kind.
        const bool fixed = drive.geometry.MediaType == FixedMedia;
        EXPECT_EQ(RegistryString("QmtGeometry", name.c_str()), fixed ? "HDD" : "ZIP");
        EXPECT_EQ(RegistryString("QmtGeometry\\MediaType", name.c_str()),
                  fixed ? "Fixed hard disk media" : "Removable media other than floppy");
        // Only the low 32 bits are recorded, read as signed, so a LowPart of 0x80000000 reads back
        // as "-2147483648".
        EXPECT_EQ(RegistryString("QmtGeometry\\Cylinder", name.c_str()),
                  std::to_string(static_cast<std::int32_t>(drive.geometry.Cylinders.LowPart)));
        EXPECT_EQ(RegistryString("QmtGeometry\\Head", name.c_str()), std::to_string(drive.geometry.TracksPerCylinder));
        EXPECT_EQ(RegistryString("QmtGeometry\\SectorsPerTrack", name.c_str()),
                  std::to_string(drive.geometry.SectorsPerTrack));
        // The size is the product of the four geometry fields: 1024 cylinders × 255 heads × 63
        // sectors × 512 bytes gives "8422686720".
        EXPECT_EQ(RegistryString("QmtGeometry\\Size", name.c_str()),
                  std::to_string(drive.geometry.Cylinders.QuadPart * drive.geometry.TracksPerCylinder *
                                 drive.geometry.SectorsPerTrack * drive.geometry.BytesPerSector));
        // A drive without a product id gets no Model value.
        if (drive.model.empty()) {
            EXPECT_EQ(RegistryString("QmtGeometry\\Model", name.c_str()), std::nullopt);
        } else {
            EXPECT_EQ(RegistryString("QmtGeometry\\Model", name.c_str()), drive.model);
        }
    }
    // There is one value per answering drive.
    EXPECT_EQ(ValueCount("QmtGeometry"), static_cast<DWORD>(firstSilent));
    // The planted Disk7 record must be gone, so the DLL clears what it no longer finds.
    EXPECT_EQ(RegistryString("QmtGeometry\\Model", "Disk7"), std::nullopt);
    // The BytesPerSector key must exist (a missing key gives nullopt), yet it holds no values.
    EXPECT_EQ(ValueCount("QmtGeometry\\BytesPerSector"), 0u);

    // The subkeys are listed before QmtGeometry because RegDeleteKeyA does not delete a key that
    // still has subkeys. Results are ignored.
    for (const char* key : {"QmtGeometry\\Cylinder", "QmtGeometry\\Head", "QmtGeometry\\MediaType",
                            "QmtGeometry\\Model", "QmtGeometry\\SectorsPerTrack", "QmtGeometry\\Size",
                            "QmtGeometry\\BytesPerSector", "QmtGeometry"}) {
        ::RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    }
}

}  // namespace
