// Compile-time comparison of the storage request layouts with the SDK's declarations. Our
// header comes first: after <windows.h> the control codes are the SDK's macros.
#include "platform/storage_ioctl.h"

namespace ours {
constexpr platform::DWORD kGetDriveGeometry = platform::IOCTL_DISK_GET_DRIVE_GEOMETRY;
constexpr platform::DWORD kQueryProperty = platform::IOCTL_STORAGE_QUERY_PROPERTY;
constexpr platform::DWORD kPredictFailure = platform::IOCTL_STORAGE_PREDICT_FAILURE;
constexpr platform::MEDIA_TYPE kFixedMedia = platform::FixedMedia;
constexpr platform::MEDIA_TYPE kRemovableMedia = platform::RemovableMedia;
constexpr platform::STORAGE_PROPERTY_ID kDeviceProperty = platform::StorageDeviceProperty;
constexpr platform::STORAGE_QUERY_TYPE kStandardQuery = platform::PropertyStandardQuery;
}  // namespace ours

#include <windows.h>
#include <winioctl.h>

#include <cstddef>

#define SAME_LAYOUT(type, field) \
    static_assert(offsetof(platform::type, field) == offsetof(::type, field), #type "::" #field)

static_assert(ours::kGetDriveGeometry == IOCTL_DISK_GET_DRIVE_GEOMETRY);
static_assert(ours::kQueryProperty == IOCTL_STORAGE_QUERY_PROPERTY);
static_assert(ours::kPredictFailure == IOCTL_STORAGE_PREDICT_FAILURE);
static_assert(ours::kFixedMedia == FixedMedia);
static_assert(ours::kRemovableMedia == RemovableMedia);
static_assert(ours::kDeviceProperty == StorageDeviceProperty);
static_assert(ours::kStandardQuery == PropertyStandardQuery);

static_assert(sizeof(platform::DISK_GEOMETRY) == sizeof(::DISK_GEOMETRY));
SAME_LAYOUT(DISK_GEOMETRY, Cylinders);
SAME_LAYOUT(DISK_GEOMETRY, MediaType);
SAME_LAYOUT(DISK_GEOMETRY, TracksPerCylinder);
SAME_LAYOUT(DISK_GEOMETRY, SectorsPerTrack);
SAME_LAYOUT(DISK_GEOMETRY, BytesPerSector);

static_assert(sizeof(platform::STORAGE_PROPERTY_QUERY) == sizeof(::STORAGE_PROPERTY_QUERY));
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, PropertyId);
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, QueryType);
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, AdditionalParameters);

static_assert(sizeof(platform::STORAGE_DESCRIPTOR_HEADER) == sizeof(::STORAGE_DESCRIPTOR_HEADER));
SAME_LAYOUT(STORAGE_DESCRIPTOR_HEADER, Version);
SAME_LAYOUT(STORAGE_DESCRIPTOR_HEADER, Size);

static_assert(sizeof(platform::STORAGE_DEVICE_DESCRIPTOR) == sizeof(::STORAGE_DEVICE_DESCRIPTOR));
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, Version);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, Size);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, DeviceType);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, BusType);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength);
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);

static_assert(sizeof(platform::STORAGE_PREDICT_FAILURE) == sizeof(::STORAGE_PREDICT_FAILURE));
SAME_LAYOUT(STORAGE_PREDICT_FAILURE, PredictFailure);
SAME_LAYOUT(STORAGE_PREDICT_FAILURE, VendorSpecific);
