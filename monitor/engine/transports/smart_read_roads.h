// The road that the S.M.A.R.T. reads of an ATA drive take, by command type: the transport
// operations that read the attributes and the thresholds and enable S.M.A.R.T., and the
// procedure that runs them (read twice to confirm, enable and read again when the two
// readings disagree).
#pragma once

#include "engine/drive_record.h"

namespace oculon {

class CAtaSmart;

// Where the drive is, as the record builder was told.
struct SmartReadAddress {
    int physicalDriveId = 0;
    int scsiPort = 0;
    int scsiTargetId = 0;
    BYTE target = 0;
    int commandType = 0;
    const BYTE* csmiPhyEntity = nullptr;  // 64 bytes
};

struct SmartReadRoad;

// The road of a command type; none for the types whose drives have no ATA S.M.A.R.T. data
// (unknown, NVMe, and values outside the table).
const SmartReadRoad* FindSmartReadRoad(int commandType);

// Reads the attributes into asi (asiCheck receives the confirming reads) and sets its
// IsSmartRead, IsSmartCorrect and IsThresholdCorrect.
void ReadSmartData(CAtaSmart& smart, const SmartReadRoad& road, const SmartReadAddress& address,
                   ATA_SMART_INFO& asi, ATA_SMART_INFO& asiCheck);

}  // namespace oculon
