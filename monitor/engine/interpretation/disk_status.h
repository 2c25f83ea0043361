// The health verdict of one drive record: unknown, good, caution or bad.
#pragma once

#include "engine/drive_record.h"

namespace oculon {

enum DiskStatus : int {
    DISK_STATUS_UNKNOWN = 0,
    DISK_STATUS_GOOD = 1,
    DISK_STATUS_CAUTION = 2,
    DISK_STATUS_BAD = 3,
};

// The status of one record; CAtaSmart::GetDiskStatus rates vars[index] with it.
DiskStatus RateDisk(const ATA_SMART_INFO& asi);

}  // namespace oculon
