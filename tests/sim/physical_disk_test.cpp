/*
 * Exercises the simulated physical disk through the calls a program would make: CreateFileA on its
 * device path, DeviceIoControl for the geometry and the storage descriptor, and SetFilePointer,
 * ReadFile and WriteFile around injected bad sectors and refused positions. The fixture registers
 * one disk in a machine that ScopedActiveMachine makes current, so those calls reach it. Tests
 * change the disk through disk_ while a handle is open. The last test builds the same settings
 * from a JSON machine description.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/storage_ioctl.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/devices/physical_disk.h"

namespace {

using namespace platform;

class PhysicalDiskTest : public ::testing::Test {
protected:
    // machine_ is declared before active_ and so is built first, which active_ needs; disk_ gets
    // its default initializer before this body runs, so AddDevice registers a finished disk.
    PhysicalDiskTest() : active_(machine_) {
        machine_.AddDevice(L"\\\\.\\PhysicalDrive0", disk_);
    }

    // Access 0 asks for neither read nor write, the query-only case the geometry test relies on.
    static HANDLE Open(DWORD access) {
        return CreateFileA("\\\\.\\PhysicalDrive0", access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    // 2 cylinders of the default geometry and a few sectors more.
    std::shared_ptr<sim::PhysicalDisk> disk_ =
        std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(2 * 255 * 63 + 10));
};

TEST_F(PhysicalDiskTest, AnswersTheGeometryWithQueryOnlyAccess) {
    ScopedHandle handle(Open(0));
    ASSERT_TRUE(handle.valid());
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                sizeof(geometry), &returned));
    EXPECT_EQ(returned, sizeof(geometry));
    // The image holds 2 * 255 * 63 + 10 = 32140 sectors, which at 16065 sectors a cylinder is 2
    // whole cylinders with 10 sectors left over; the leftover does not count as a cylinder.
    EXPECT_EQ(geometry.Cylinders, 2);
    EXPECT_EQ(geometry.MediaType, FixedMedia);
    EXPECT_EQ(geometry.TracksPerCylinder, 255u);
    EXPECT_EQ(geometry.SectorsPerTrack, 63u);
    EXPECT_EQ(geometry.BytesPerSector, 512u);

    // A cylinder count of 2^33 does not fit in 32 bits, so this checks the full 64-bit field; the
    // new geometry shows on the handle opened before the change.
    disk_->SetGeometry({.cylinders = std::int64_t{1} << 33, .mediaType = RemovableMedia, .tracksPerCylinder = 16,
                        .sectorsPerTrack = 32, .bytesPerSector = 4096});
    ASSERT_TRUE(DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                sizeof(geometry), &returned));
    EXPECT_EQ(geometry.Cylinders, std::int64_t{1} << 33);
    EXPECT_EQ(geometry.MediaType, RemovableMedia);
    EXPECT_EQ(geometry.TracksPerCylinder, 16u);
    EXPECT_EQ(geometry.SectorsPerTrack, 32u);
    EXPECT_EQ(geometry.BytesPerSector, 4096u);

    // 20 bytes is less than a DISK_GEOMETRY, so the call fails rather than filling part of it.
    EXPECT_FALSE(DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, 20, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PhysicalDiskTest, TheDeviceDescriptorCarriesTheProductIdAtItsOffset) {
    ScopedHandle handle(Open(0));
    const STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    STORAGE_DESCRIPTOR_HEADER header{};
    DWORD returned = 0;

    // Without a product id the descriptor is its fixed part alone.
    ASSERT_TRUE(DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                                sizeof(header), &returned));
    // A buffer holding only the header gets just the header, with Size giving the whole
    // descriptor, so a caller can size a second call from it.
    EXPECT_EQ(returned, sizeof(header));
    EXPECT_EQ(header.Size, sizeof(STORAGE_DEVICE_DESCRIPTOR));

    disk_->SetProductId("WDC WD5000AAKX-00ERMA0  ");
    ASSERT_TRUE(DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                                sizeof(header), &returned));
    // The 24-character id, its trailing spaces kept, plus its terminating zero adds 25 bytes.
    ASSERT_EQ(header.Size, sizeof(STORAGE_DEVICE_DESCRIPTOR) + 25);
    // The eight extra 0xEE bytes show whether the reply writes past header.Size.
    std::vector<std::uint8_t> buffer(header.Size + 8, 0xEE);
    ASSERT_TRUE(DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                static_cast<DWORD>(buffer.size()), &returned));
    EXPECT_EQ(returned, header.Size);
    STORAGE_DEVICE_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, buffer.data(), sizeof(descriptor));
    EXPECT_EQ(descriptor.ProductIdOffset, sizeof(STORAGE_DEVICE_DESCRIPTOR));
    EXPECT_EQ(descriptor.RemovableMedia, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + descriptor.ProductIdOffset), "WDC WD5000AAKX-00ERMA0  ");
    EXPECT_EQ(buffer[header.Size], 0xEE);  // nothing past the descriptor

    // A query shorter than its layout, or a property this driver does not have, is refused.
    EXPECT_FALSE(DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, 8, &header, sizeof(header),
                                 &returned));
    const STORAGE_PROPERTY_QUERY adapter{1, PropertyStandardQuery, {0}};
    EXPECT_FALSE(DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &adapter, sizeof(adapter), &header,
                                 sizeof(header), &returned));
}

TEST_F(PhysicalDiskTest, BadSectorsFailEveryRequestThatTouchesThem) {
    // Sector 5 fails reads only and sector 9 fails writes only; every offset below is a sector
    // number times 512.
    disk_->AddUnreadableSector(5);
    disk_->AddUnwritableSector(9);
    ScopedHandle handle(Open(GENERIC_READ | GENERIC_WRITE));
    std::vector<std::uint8_t> buffer(4 * 512, 0x77);
    DWORD done = 0;

    ASSERT_EQ(SetFilePointer(handle.get(), 2 * 512, nullptr, FILE_BEGIN), 2u * 512);
    EXPECT_FALSE(ReadFile(handle.get(), buffer.data(), 4 * 512, &done));  // sectors 2 to 5
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    EXPECT_EQ(buffer[0], 0x77);  // nothing was transferred
    ASSERT_EQ(SetFilePointer(handle.get(), 1 * 512, nullptr, FILE_BEGIN), 512u);
    // Sectors 1 to 4 end just before sector 5, so a bad sector fails a request only when it lies
    // inside it.
    EXPECT_TRUE(ReadFile(handle.get(), buffer.data(), 4 * 512, &done));  // sectors 1 to 4
    ASSERT_EQ(SetFilePointer(handle.get(), 5 * 512, nullptr, FILE_BEGIN), 5u * 512);
    EXPECT_FALSE(ReadFile(handle.get(), buffer.data(), 512, &done));
    EXPECT_TRUE(WriteFile(handle.get(), buffer.data(), 512, &done));  // readable or not, it takes writes

    ASSERT_EQ(SetFilePointer(handle.get(), 8 * 512, nullptr, FILE_BEGIN), 8u * 512);
    // 0x11 differs from the zero that an untouched sector reads back as, so any partial write
    // would show in sector 8.
    const std::vector<std::uint8_t> ones(2 * 512, 0x11);
    EXPECT_FALSE(WriteFile(handle.get(), ones.data(), 2 * 512, &done));  // sectors 8 and 9
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(disk_->Media().Bytes(8 * 512, 1)[0], 0);  // the good sector was not written either
}

TEST_F(PhysicalDiskTest, RefusedPositionsLeaveThePositionWhereItWas) {
    disk_->AddRefusedPosition(3);
    ScopedHandle handle(Open(GENERIC_READ));
    ASSERT_EQ(SetFilePointer(handle.get(), 2 * 512, nullptr, FILE_BEGIN), 2u * 512);
    // With a high-part pointer, INVALID_SET_FILE_POINTER can also be a real low part, so the error
    // code is what marks the failure.
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(handle.get(), 3 * 512, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::vector<std::uint8_t> buffer(512);
    DWORD done = 0;
    // The read is traced at 1024, where the position was before the refused seek, so that seek did
    // not move it.
    ASSERT_TRUE(ReadFile(handle.get(), buffer.data(), 512, &done));
    EXPECT_EQ(machine_.trace().Calls("ReadFile").back().position, 2u * 512);
}

// No description here names a data file, so this reader only has to answer with no data and an
// error text.
sim::DataFileRead NoDataFiles(std::string_view, std::size_t) { return {{}, "is missing"}; }

TEST(PhysicalDiskMachineFile, DescribesGeometryDescriptorAndFaults) {
    const char* json = R"({"devices": [
        {"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive1", "sectors": 64,
         "geometry": {"cylinders": 2147483648, "mediaType": "removable", "tracksPerCylinder": 16},
         "productId": "ZIP 100", "unreadableSectors": [3], "unwritableSectors": [4], "refusedPositions": [5]},
        {"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive2", "sectors": 64}]})";
    sim::Machine machine;
    const auto result = sim::LoadMachineJson(machine, json, NoDataFiles);
    ASSERT_TRUE(result.ok) << result.error;

    auto disk = std::dynamic_pointer_cast<sim::PhysicalDisk>(machine.FindDevice(L"\\\\.\\PhysicalDrive1"));
    ASSERT_NE(disk, nullptr);
    // 2147483648 is 2^31, one past the largest signed 32-bit value, so the count must be read as
    // 64 bits.
    EXPECT_EQ(disk->GetGeometry().cylinders, std::int64_t{1} << 31);
    EXPECT_EQ(disk->GetGeometry().mediaType, sim::PhysicalDisk::kRemovableMedia);
    EXPECT_EQ(disk->GetGeometry().tracksPerCylinder, 16u);
    EXPECT_EQ(disk->GetGeometry().sectorsPerTrack, 63u);  // left out: the derived value
    EXPECT_EQ(disk->Media().SectorCount(), 64u);
    std::vector<std::uint8_t> sector(512);
    // Sector 3 is listed only as unreadable, so writing it succeeds, while sector 4 is listed only
    // as unwritable.
    EXPECT_FALSE(disk->Read(3 * 512, sector).ok);
    EXPECT_TRUE(disk->Write(3 * 512, sector).ok);
    EXPECT_FALSE(disk->Write(4 * 512, sector).ok);
    // Seek returns nonzero for the listed position 5 * 512 and 0 for the unlisted 6 * 512.
    EXPECT_NE(disk->Seek(5 * 512), 0u);
    EXPECT_EQ(disk->Seek(6 * 512), 0u);

    auto plain = std::dynamic_pointer_cast<sim::PhysicalDisk>(machine.FindDevice(L"\\\\.\\PhysicalDrive2"));
    ASSERT_NE(plain, nullptr);
    // A disk given no geometry reports fixed media.
    EXPECT_EQ(plain->GetGeometry().mediaType, sim::PhysicalDisk::kFixedMedia);

    sim::Machine other;
    const auto wrong = sim::LoadMachineJson(
        other, R"({"devices": [{"kind": "physical-disk", "path": "\\\\.\\PhysicalDrive0", "sectors": 1, "geometry": {"mediaType": "tape"}}]})",
        NoDataFiles);
    // An unknown mediaType value fails the whole load, and the error text names the field.
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("mediaType"), std::string::npos) << wrong.error;
}

}  // namespace
