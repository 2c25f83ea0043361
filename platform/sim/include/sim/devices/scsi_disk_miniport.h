// The miniport driver of a storage controller that answers the "SCSIDISK" requests: IDENTIFY
// DEVICE, SMART READ DATA, READ THRESHOLDS and ENABLE OPERATIONS for the ATA drive at a target
// id of its port.
#pragma once

#include "sim/devices/scsi_port.h"

namespace sim {

class ScsiDiskMiniport : public PortPersonality {
public:
    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;
};

}  // namespace sim
