#include <cstring>
#include <vector>

#include "fixture.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"

namespace conformance {
namespace {

using namespace platform;

HANDLE OpenForQuery(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

STORAGE_PROPERTY_QUERY DeviceQuery() {
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    return query;
}

TEST_F(PlatformConformance, ADiskDriveTellsItsGeometryToAQueryOnlyHandle) {
    ScopedHandle drive(OpenForQuery(env->QueryDiskPath()));
    ASSERT_TRUE(drive.valid()) << GetLastError();
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry),
                                &returned))
        << GetLastError();
    EXPECT_EQ(returned, sizeof(geometry));
    EXPECT_GT(geometry.Cylinders, 0);
    EXPECT_EQ(geometry.MediaType, FixedMedia);
    EXPECT_GT(geometry.TracksPerCylinder, 0u);
    EXPECT_GT(geometry.SectorsPerTrack, 0u);
    EXPECT_EQ(geometry.BytesPerSector, 512u);

    // The same handle reads nothing: it was opened without read access.
    std::vector<std::uint8_t> sector(512);
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(drive.get(), sector.data(), 512, &done));
}

TEST_F(PlatformConformance, AnImageLinkedAsADriveAnswersNoGeometry) {
    ScopedHandle image(OpenForQuery(env->DiskPath()));
    ASSERT_TRUE(image.valid()) << GetLastError();
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(image.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry),
                                 &returned));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(PlatformConformance, TheDeviceDescriptorComesInTwoQueries) {
    ScopedHandle drive(OpenForQuery(env->QueryDiskPath()));
    ASSERT_TRUE(drive.valid()) << GetLastError();
    const STORAGE_PROPERTY_QUERY query = DeviceQuery();

    // The header alone tells the size of the whole descriptor.
    STORAGE_DESCRIPTOR_HEADER header{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                                sizeof(header), &returned))
        << GetLastError();
    EXPECT_EQ(returned, sizeof(header));
    ASSERT_GE(header.Size, sizeof(STORAGE_DEVICE_DESCRIPTOR));

    std::vector<std::uint8_t> buffer(header.Size);
    ASSERT_TRUE(DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                header.Size, &returned));
    EXPECT_EQ(returned, header.Size);
    STORAGE_DEVICE_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, buffer.data(), sizeof(descriptor));
    EXPECT_EQ(descriptor.Size, header.Size);
    EXPECT_EQ(descriptor.RemovableMedia, 0);
    if (descriptor.ProductIdOffset != 0) {
        ASSERT_LT(descriptor.ProductIdOffset, header.Size);
        EXPECT_NE(std::memchr(buffer.data() + descriptor.ProductIdOffset, 0, header.Size - descriptor.ProductIdOffset),
                  nullptr);
    }

    // A query shorter than its layout, or an answer buffer smaller than the header, is refused.
    EXPECT_FALSE(DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, 8, &header, sizeof(header),
                                 &returned));
    EXPECT_FALSE(DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header, 4,
                                 &returned));
}

}  // namespace
}  // namespace conformance
