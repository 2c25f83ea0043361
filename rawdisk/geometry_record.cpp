/*
 * Rebuilds a registry record under HKEY_CLASSES_ROOT\QmtGeometry that describes physical drives 0
 * to 9. ScanDiskGeometry deletes the value keys and then the record key, recreates them all, and
 * walks the drives in order until one cannot be opened or measured. For each drive, RecordDrive
 * writes one value named DiskN into each key. The drive's model comes from QueryDiskModel, which
 * queries the storage property twice: first for the header that names the descriptor's size, then
 * for the whole descriptor. ProductId then reads the model text only within the bytes the driver
 * returned.
 */
#include "rawdisk/geometry_record.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/device.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/storage_ioctl.h"

namespace trackio {
namespace {

using platform::BYTE;

constexpr const char* kRecordKey = "QmtGeometry";
// In the order they are deleted and created.
constexpr const char* kValueKeys[] = {
    "QmtGeometry\\Cylinder",        "QmtGeometry\\Head", "QmtGeometry\\MediaType",     "QmtGeometry\\Model",
    "QmtGeometry\\SectorsPerTrack", "QmtGeometry\\Size", "QmtGeometry\\BytesPerSector",
};
constexpr DWORD kDriveCount = 10;
constexpr LONG kAllDrivesAnswered = 1;

// Deletes a key only when it can be opened for deletion; failures leave it as it is.
void DeleteKeyIfPresent(const char* subKey) {
    // The key handle is closed when this scope ends, so the delete works by path alone.
    platform::ScopedRegistryKey key;
    if (platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, subKey, 0, platform::DELETE, key.receive()) !=
        static_cast<LONG>(platform::ERROR_SUCCESS)) {
        return;
    }
    platform::RegDeleteKeyA(platform::HKEY_CLASSES_ROOT, subKey);
}

bool CreateKey(const char* subKey) {
    platform::ScopedRegistryKey key;
    return platform::RegCreateKeyA(platform::HKEY_CLASSES_ROOT, subKey, key.receive()) ==
           static_cast<LONG>(platform::ERROR_SUCCESS);
}

platform::HANDLE OpenForQuery(const char* path) {
    // Access 0 opens the device for attribute and geometry queries without read or write rights,
    // so no data on the drive is touched.
    return platform::CreateFileA(path, 0, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                 platform::OPEN_EXISTING, 0);
}

bool ReadGeometry(const char* path, platform::DISK_GEOMETRY& geometry) {
    platform::ScopedHandle drive(OpenForQuery(path));
    if (!drive.valid()) return false;
    DWORD returned = 0;
    return platform::DeviceIoControl(drive.get(), platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                     sizeof(geometry), &returned) != platform::FALSE;
}

void RecordDrive(DWORD driveNumber, const platform::DISK_GEOMETRY& geometry) {
    const std::string name = "Disk" + std::to_string(driveNumber);
    const bool fixed = geometry.MediaType == platform::FixedMedia;
    // Cylinders keep only their low 32 bits, signed; the size is computed from all 64.
    const auto cylinders = static_cast<std::int32_t>(static_cast<std::uint32_t>(geometry.Cylinders));
    // For example, 1000 cylinders × 255 heads × 63 sectors × 512 bytes gives 8225280000, which is
    // written as text.
    const auto size = static_cast<platform::LONGLONG>(
        static_cast<platform::ULONGLONG>(geometry.Cylinders) * geometry.TracksPerCylinder *
        geometry.SectorsPerTrack * geometry.BytesPerSector);

    // The record key's value is "HDD" for fixed media and "ZIP" for any other media type.
    SetGeometryValue(kRecordKey, name.c_str(), fixed ? "HDD" : "ZIP");
    SetGeometryValue("QmtGeometry\\MediaType", name.c_str(),
                     fixed ? "Fixed hard disk media" : "Removable media other than floppy");
    SetGeometryValue("QmtGeometry\\Cylinder", name.c_str(), std::to_string(cylinders));
    SetGeometryValue("QmtGeometry\\Head", name.c_str(),
                     std::to_string(static_cast<std::int32_t>(geometry.TracksPerCylinder)));
    SetGeometryValue("QmtGeometry\\SectorsPerTrack", name.c_str(),
                     std::to_string(static_cast<std::int32_t>(geometry.SectorsPerTrack)));
    SetGeometryValue("QmtGeometry\\Size", name.c_str(), std::to_string(size));

    std::string model;
    QueryDiskModel(driveNumber, model);
    // A failed or empty model query leaves the Model key without a value for this drive.
    if (!model.empty()) SetGeometryValue("QmtGeometry\\Model", name.c_str(), model);
}

// The product id text of a descriptor, read only within the bytes the driver returned.
std::string ProductId(const BYTE* descriptor, DWORD returned) {
    // This is the number of leading bytes that must have been returned before the ProductIdOffset
    // field can be read.
    constexpr std::size_t kOffsetEnd =
        offsetof(platform::STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) + sizeof(DWORD);
    if (returned < kOffsetEnd) return {};
    DWORD offset = 0;
    // Copying the field instead of casting the pointer avoids a misaligned read from the byte
    // buffer.
    std::memcpy(&offset, descriptor + offsetof(platform::STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), sizeof(offset));
    // An offset of 0 means the descriptor carries no product id. An offset at or past the returned
    // bytes would point outside the data.
    if (offset == 0 || offset >= returned) return {};
    const char* text = reinterpret_cast<const char*>(descriptor + offset);
    // If the text has no terminator, it stops at the end of the returned bytes.
    return std::string(text, ::strnlen(text, returned - offset));
}

}  // namespace

LONG ScanDiskGeometry() {
    for (const char* subKey : kValueKeys) DeleteKeyIfPresent(subKey);
    // The record key is deleted last because RegDeleteKeyA cannot remove a key that still has
    // subkeys.
    DeleteKeyIfPresent(kRecordKey);

    // If any key cannot be created, the scan stops before opening a drive and returns 0.
    if (!CreateKey(kRecordKey)) return 0;
    for (const char* subKey : kValueKeys) {
        if (!CreateKey(subKey)) return 0;
    }

    char path[] = "\\\\.\\PhysicalDrive0";
    for (DWORD n = 0; n < kDriveCount; ++n) {
        // This overwrites the trailing '0' of the path, the character just before the terminator,
        // with the single digit n from 0 to 9.
        path[sizeof(path) - 2] = static_cast<char>('0' + n);
        platform::DISK_GEOMETRY geometry{};
        // A failure at drive 0 also returns 0, the same value as a key that could not be created.
        if (!ReadGeometry(path, geometry)) return static_cast<LONG>(n);
        RecordDrive(n, geometry);
    }
    return kAllDrivesAnswered;
}

DWORD QueryDiskModel(DWORD driveNumber, std::string& model) {
    model.clear();
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(driveNumber);
    platform::ScopedHandle drive(OpenForQuery(path.c_str()));
    if (!drive.valid()) return platform::GetLastError();

    // All twelve bytes zero, padding included: the standard query of the device property.
    platform::STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    static_assert(platform::StorageDeviceProperty == 0 && platform::PropertyStandardQuery == 0);
    // The first call reads only the header, to learn the full descriptor's size.
    platform::STORAGE_DESCRIPTOR_HEADER header{};
    DWORD returned = 0;
    if (!platform::DeviceIoControl(drive.get(), platform::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                   &header, sizeof(header), &returned)) {
        return platform::GetLastError();
    }

    // The driver names the size; one too large for the process is the call's failure.
    const std::unique_ptr<BYTE[]> descriptor = platform::AllocateZeroedBytes(header.Size);
    if (descriptor == nullptr) return platform::ERROR_NOT_ENOUGH_MEMORY;
    if (!platform::DeviceIoControl(drive.get(), platform::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                   descriptor.get(), header.Size, &returned)) {
        return platform::GetLastError();
    }
    // The byte count from the second call bounds the product id read.
    model = ProductId(descriptor.get(), returned);
    return platform::ERROR_SUCCESS;
}

void SetGeometryValue(const char* subKey, const char* valueName, const std::string& data) {
    platform::ScopedRegistryKey key;
    // The key is created as non-volatile, so the record persists across restarts.
    if (platform::RegCreateKeyExA(platform::HKEY_CLASSES_ROOT, subKey, platform::REG_OPTION_NON_VOLATILE,
                                  platform::KEY_ALL_ACCESS, key.receive(), nullptr) !=
        static_cast<LONG>(platform::ERROR_SUCCESS)) {
        return;
    }
    platform::RegSetValueExA(key.get(), valueName, platform::REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size()));
}

}  // namespace trackio
