// A storage controller whose miniport driver answers the "SCSIDISK" requests: IDENTIFY DEVICE,
// SMART READ DATA, READ THRESHOLDS and ENABLE OPERATIONS for the drive at a SCSI target id.
#pragma once

#include <map>
#include <memory>

#include "sim/devices/ata_drive.h"
#include "sim/devices/miniport_device.h"

namespace sim {

class ScsiMiniportController : public MiniportDevice {
public:
    void Attach(std::uint8_t targetId, std::shared_ptr<AtaDrive> drive);

protected:
    IoResult Miniport(const Request& request) override;

private:
    std::map<std::uint8_t, std::shared_ptr<AtaDrive>> drives_;
};

}  // namespace sim
