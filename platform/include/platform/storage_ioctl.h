// Disk and storage control requests: the drive geometry, the storage property query and the
// failure prediction data, with
// the system's request and answer layouts byte for byte (the same on 32- and 64-bit Windows).
//
// Translation units that also include <windows.h> must include this header first: the Windows
// headers define the control codes and CTL_CODE as macros.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

// A control code from its parts, as the driver kit composes them.
constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;

inline constexpr DWORD IOCTL_DISK_BASE = 0x00000007;
inline constexpr DWORD IOCTL_STORAGE_BASE = 0x0000002D;

inline constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY =
    CTL_CODE(IOCTL_DISK_BASE, 0x0000, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY =
    CTL_CODE(IOCTL_STORAGE_BASE, 0x0500, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_STORAGE_PREDICT_FAILURE =
    CTL_CODE(IOCTL_STORAGE_BASE, 0x0440, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x00070000u);
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x002D1400u);
static_assert(IOCTL_STORAGE_PREDICT_FAILURE == 0x002D1100u);

// MEDIA_TYPE values that the system tells apart.
using MEDIA_TYPE = std::int32_t;
inline constexpr MEDIA_TYPE RemovableMedia = 11;
inline constexpr MEDIA_TYPE FixedMedia = 12;

struct DISK_GEOMETRY {
    LONGLONG Cylinders;  // LARGE_INTEGER
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, Cylinders) == 0);
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8);
static_assert(offsetof(DISK_GEOMETRY, TracksPerCylinder) == 12);
static_assert(offsetof(DISK_GEOMETRY, SectorsPerTrack) == 16);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20);

// STORAGE_PROPERTY_ID and STORAGE_QUERY_TYPE values.
using STORAGE_PROPERTY_ID = std::int32_t;
inline constexpr STORAGE_PROPERTY_ID StorageDeviceProperty = 0;
using STORAGE_QUERY_TYPE = std::int32_t;
inline constexpr STORAGE_QUERY_TYPE PropertyStandardQuery = 0;

struct STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    BYTE AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, PropertyId) == 0);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, QueryType) == 4);
static_assert(offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) == 8);

struct STORAGE_DESCRIPTOR_HEADER {
    DWORD Version;
    DWORD Size;  // bytes of the whole descriptor
};
static_assert(sizeof(STORAGE_DESCRIPTOR_HEADER) == 8);

using STORAGE_BUS_TYPE = std::int32_t;

struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BYTE RemovableMedia;  // BOOLEAN
    BYTE CommandQueueing;  // BOOLEAN
    // Offsets of zero-terminated 8-bit texts from the start of the descriptor; 0: none.
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    STORAGE_BUS_TYPE BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[1];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, DeviceType) == 8);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia) == 10);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == 16);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset) == 20);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength) == 32);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36);

// The answer of IOCTL_STORAGE_PREDICT_FAILURE: for an ATA drive, VendorSpecific is its SMART
// READ DATA block.
struct STORAGE_PREDICT_FAILURE {
    DWORD PredictFailure;
    BYTE VendorSpecific[512];
};
static_assert(sizeof(STORAGE_PREDICT_FAILURE) == 516);
static_assert(offsetof(STORAGE_PREDICT_FAILURE, VendorSpecific) == 4);

}  // namespace platform
