// A Silicon Image SATA controller: its driver answers only the "CMD_IDE " identify request, for
// the drive on one port of the controller. The drives' S.M.A.R.T. data reaches the programs
// through their physical drives' failure prediction.
#pragma once

#include <map>
#include <memory>

#include "sim/devices/ata_drive.h"
#include "sim/devices/miniport_device.h"

namespace sim {

class SiliconImageController : public MiniportDevice {
public:
    void Attach(std::uint16_t port, std::shared_ptr<AtaDrive> drive);

protected:
    IoResult Miniport(const Request& request) override;

private:
    std::map<std::uint16_t, std::shared_ptr<AtaDrive>> drives_;
};

}  // namespace sim
