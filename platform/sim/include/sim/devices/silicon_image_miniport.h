// The driver of a Silicon Image SATA controller: it answers only the "CMD_IDE " identify
// request, for the drive on one port of the controller (the path of the drive's SCSI address).
// The drives' S.M.A.R.T. data reaches the programs through their physical drives' failure
// prediction.
#pragma once

#include "sim/devices/scsi_port.h"

namespace sim {

class SiliconImageMiniport : public PortPersonality {
public:
    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;
};

}  // namespace sim
