// An LSI MegaRAID controller: its firmware takes one frame per "LSILOGIC" request, a SCSI
// command to one of its physical disks or a controller command (the physical-disk list). The
// SATA disks behind it take ATA PASS-THROUGH (12) command blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/devices/ata_drive.h"
#include "sim/devices/miniport_device.h"

namespace sim {

struct MegaRaidDisk {
    std::uint16_t deviceId = 0;
    std::uint8_t scsiDeviceType = 0;  // 0: a direct-access disk; 0x0D an enclosure, ...
    std::shared_ptr<AtaDrive> drive;  // none for what is not an ATA disk
};

class MegaRaidController : public MiniportDevice {
public:
    void AddDisk(MegaRaidDisk disk);

protected:
    IoResult Miniport(const Request& request) override;

private:
    IoResult PhysicalDiskCommand(std::span<std::uint8_t> buffer) const;
    IoResult ControllerCommand(std::span<std::uint8_t> buffer) const;

    std::vector<MegaRaidDisk> disks_;
};

}  // namespace sim
