// Compile-time comparison of the storage request layouts with the SDK's declarations. Our
// header comes first: after <windows.h> the control codes are the SDK's macros.
#include "platform/scsi_ioctl.h"
#include "platform/storage_ioctl.h"
#include "platform/volume.h"
#include "platform/volume_ioctl.h"

namespace ours {
// A value that differs from the SDK's fails the build at its check below, so devices never receive
// a wrong control code.
constexpr platform::DWORD kGetDriveGeometry = platform::IOCTL_DISK_GET_DRIVE_GEOMETRY;
constexpr platform::DWORD kQueryProperty = platform::IOCTL_STORAGE_QUERY_PROPERTY;
constexpr platform::DWORD kPredictFailure = platform::IOCTL_STORAGE_PREDICT_FAILURE;
constexpr platform::MEDIA_TYPE kFixedMedia = platform::FixedMedia;
constexpr platform::MEDIA_TYPE kRemovableMedia = platform::RemovableMedia;
constexpr platform::STORAGE_PROPERTY_ID kDeviceProperty = platform::StorageDeviceProperty;
constexpr platform::STORAGE_QUERY_TYPE kStandardQuery = platform::PropertyStandardQuery;
constexpr platform::DWORD kGetVolumeDiskExtents = platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS;
constexpr platform::DWORD kGetScsiAddress = platform::IOCTL_SCSI_GET_ADDRESS;
// The drive types are kept in order, so one check below can compare all seven values by index.
constexpr platform::UINT kDriveTypes[] = {platform::DRIVE_UNKNOWN, platform::DRIVE_NO_ROOT_DIR,
                                          platform::DRIVE_REMOVABLE, platform::DRIVE_FIXED,
                                          platform::DRIVE_REMOTE, platform::DRIVE_CDROM,
                                          platform::DRIVE_RAMDISK};
constexpr platform::DWORD kRawTargetPath = platform::DDD_RAW_TARGET_PATH;
constexpr platform::DWORD kRemoveDefinition = platform::DDD_REMOVE_DEFINITION;
constexpr platform::DWORD kExactMatchOnRemove = platform::DDD_EXACT_MATCH_ON_REMOVE;
}  // namespace ours

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>

// Compares a field's offset in this layer's structure with the SDK's and names the field in the
// build error; for example, SAME_LAYOUT(SCSI_ADDRESS, Lun) fails with "SCSI_ADDRESS::Lun".
#define SAME_LAYOUT(type, field) \
    static_assert(offsetof(platform::type, field) == offsetof(::type, field), #type "::" #field)

static_assert(ours::kGetDriveGeometry == IOCTL_DISK_GET_DRIVE_GEOMETRY);
static_assert(ours::kQueryProperty == IOCTL_STORAGE_QUERY_PROPERTY);
static_assert(ours::kPredictFailure == IOCTL_STORAGE_PREDICT_FAILURE);
static_assert(ours::kFixedMedia == FixedMedia);
static_assert(ours::kRemovableMedia == RemovableMedia);
static_assert(ours::kDeviceProperty == StorageDeviceProperty);
static_assert(ours::kStandardQuery == PropertyStandardQuery);

// Sizes and offsets must both match, since a structure of equal size could still order its fields
// differently.
static_assert(sizeof(platform::DISK_GEOMETRY) == sizeof(::DISK_GEOMETRY));
SAME_LAYOUT(DISK_GEOMETRY, Cylinders);
SAME_LAYOUT(DISK_GEOMETRY, MediaType);
SAME_LAYOUT(DISK_GEOMETRY, TracksPerCylinder);
SAME_LAYOUT(DISK_GEOMETRY, SectorsPerTrack);
SAME_LAYOUT(DISK_GEOMETRY, BytesPerSector);

// AdditionalParameters is the trailing variable area, so its offset fixes where extra query bytes
// go.
static_assert(sizeof(platform::STORAGE_PROPERTY_QUERY) == sizeof(::STORAGE_PROPERTY_QUERY));
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, PropertyId);
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, QueryType);
SAME_LAYOUT(STORAGE_PROPERTY_QUERY, AdditionalParameters);

// This header is read first to learn a descriptor's full size, so Size must sit at the same
// offset.
static_assert(sizeof(platform::STORAGE_DESCRIPTOR_HEADER) == sizeof(::STORAGE_DESCRIPTOR_HEADER));
SAME_LAYOUT(STORAGE_DESCRIPTOR_HEADER, Version);
SAME_LAYOUT(STORAGE_DESCRIPTOR_HEADER, Size);

// The offset fields are byte offsets from the start of the descriptor to the vendor, product,
// revision and serial strings; an offset of zero means the string is absent.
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
// RawDeviceProperties is the variable tail, and its offset is where the raw bytes start.
SAME_LAYOUT(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);

static_assert(ours::kGetVolumeDiskExtents == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
static_assert(ours::kGetScsiAddress == IOCTL_SCSI_GET_ADDRESS);
// Index order matters: GetDriveTypeW returns these values, and a swapped pair would misclassify
// drives.
static_assert(ours::kDriveTypes[0] == DRIVE_UNKNOWN && ours::kDriveTypes[1] == DRIVE_NO_ROOT_DIR &&
              ours::kDriveTypes[2] == DRIVE_REMOVABLE && ours::kDriveTypes[3] == DRIVE_FIXED &&
              ours::kDriveTypes[4] == DRIVE_REMOTE && ours::kDriveTypes[5] == DRIVE_CDROM &&
              ours::kDriveTypes[6] == DRIVE_RAMDISK);
// These flags are combined in DefineDosDeviceW calls, so each bit must match exactly.
static_assert(ours::kRawTargetPath == DDD_RAW_TARGET_PATH);
static_assert(ours::kRemoveDefinition == DDD_REMOVE_DEFINITION);
static_assert(ours::kExactMatchOnRemove == DDD_EXACT_MATCH_ON_REMOVE);

// StartingOffset and ExtentLength are byte counts on the physical disk numbered DiskNumber.
static_assert(sizeof(platform::DISK_EXTENT) == sizeof(::DISK_EXTENT));
SAME_LAYOUT(DISK_EXTENT, DiskNumber);
SAME_LAYOUT(DISK_EXTENT, StartingOffset);
SAME_LAYOUT(DISK_EXTENT, ExtentLength);

// Extents is declared with one element, but its true length is NumberOfDiskExtents; this offset
// lets callers size a larger buffer for more extents.
static_assert(sizeof(platform::VOLUME_DISK_EXTENTS) == sizeof(::VOLUME_DISK_EXTENTS));
SAME_LAYOUT(VOLUME_DISK_EXTENTS, NumberOfDiskExtents);
SAME_LAYOUT(VOLUME_DISK_EXTENTS, Extents);

// Length holds the structure's size; the port, path, target and LUN numbers together address the
// device on its adapter.
static_assert(sizeof(platform::SCSI_ADDRESS) == sizeof(::SCSI_ADDRESS));
SAME_LAYOUT(SCSI_ADDRESS, Length);
SAME_LAYOUT(SCSI_ADDRESS, PortNumber);
SAME_LAYOUT(SCSI_ADDRESS, PathId);
SAME_LAYOUT(SCSI_ADDRESS, TargetId);
SAME_LAYOUT(SCSI_ADDRESS, Lun);

// PredictFailure is nonzero when the device predicts a failure, and the vendor-specific bytes
// follow it.
static_assert(sizeof(platform::STORAGE_PREDICT_FAILURE) == sizeof(::STORAGE_PREDICT_FAILURE));
SAME_LAYOUT(STORAGE_PREDICT_FAILURE, PredictFailure);
SAME_LAYOUT(STORAGE_PREDICT_FAILURE, VendorSpecific);
