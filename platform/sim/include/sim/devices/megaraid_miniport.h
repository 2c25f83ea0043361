// The driver of an LSI MegaRAID controller: its firmware takes one frame per "LSILOGIC" request,
// a SCSI command to one of its physical disks or a controller command (the physical-disk list).
// The SATA disks behind it take ATA PASS-THROUGH (12) command blocks; they are its own, not
// physical drives of the port.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/devices/ata_drive.h"
#include "sim/devices/scsi_port.h"

namespace sim {

struct MegaRaidDisk {
    std::uint16_t deviceId = 0;
    std::uint8_t scsiDeviceType = 0;  // 0: a direct-access disk; 0x0D an enclosure, ...
    std::shared_ptr<AtaDrive> drive;  // none for what is not an ATA disk
};

class MegaRaidMiniport : public PortPersonality {
public:
    void AddDisk(MegaRaidDisk disk);

    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;

private:
    IoResult PhysicalDiskCommand(std::span<std::uint8_t> buffer) const;
    IoResult ControllerCommand(std::span<std::uint8_t> buffer) const;

    std::vector<MegaRaidDisk> disks_;
};

}  // namespace sim
