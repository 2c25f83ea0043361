// The driver of a RAID controller that implements CSMI: driver, RAID and phy information, and
// the STP pass-through that carries one ATA command to the SATA drive on a phy. The drives on
// its phys are its own, not physical drives of the port.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/ata_drive.h"
#include "sim/devices/scsi_port.h"

namespace sim {

struct CsmiPhy {
    std::uint8_t portIdentifier = 0;
    // The identification of what is attached: its phy identifier and SAS address.
    std::uint8_t attachedPhyIdentifier = 0;
    std::array<std::uint8_t, 8> attachedSasAddress{};
    std::shared_ptr<AtaDrive> drive;  // none: nothing attached
};

class CsmiMiniport : public PortPersonality {
public:
    // The driver's name as its driver information gives it ("iaStor", "rcraid", ...).
    explicit CsmiMiniport(std::string driverName);

    // Phys in the order the phy information lists them; it holds 32, and counts all.
    void AddPhy(CsmiPhy phy);
    // A RAID set whose members are these phys, by their order of adding.
    void AddRaidSet(std::vector<std::size_t> memberPhys);
    // What the RAID information reports; by default the largest set and the number of phys.
    void SetMaxDrivesPerSet(std::uint32_t drives) { maxDrivesPerSet_ = drives; }
    void SetMaxPhysicalDrives(std::uint32_t drives) { maxPhysicalDrives_ = drives; }

    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;

private:
    IoResult DriverInfo(std::span<std::uint8_t> buffer) const;
    IoResult RaidInfo(std::span<std::uint8_t> buffer) const;
    IoResult RaidConfig(std::span<std::uint8_t> buffer) const;
    IoResult PhyInfo(std::span<std::uint8_t> buffer) const;
    IoResult StpPassThrough(std::span<std::uint8_t> buffer) const;
    const CsmiPhy* FindPhy(std::uint8_t phyIdentifier, std::uint8_t portIdentifier,
                           std::span<const std::uint8_t> sasAddress) const;

    std::string driverName_;
    std::vector<CsmiPhy> phys_;
    std::vector<std::vector<std::size_t>> raidSets_;
    std::optional<std::uint32_t> maxDrivesPerSet_;
    std::optional<std::uint32_t> maxPhysicalDrives_;
};

}  // namespace sim
