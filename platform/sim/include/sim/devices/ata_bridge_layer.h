// A bridge chip in front of an ATA drive, on USB (or IEEE 1394), below the disk class layer:
// the storage driver of its bus passes on only the SCSI pass-through request, and the chip
// carries out only command blocks of its own family, each of which it decodes into one ATA
// command for the drive. What the chip refuses, it ends with a check condition and sense data.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "sim/devices/ata_drive.h"
#include "sim/devices/disk_lower_layer.h"
#include "sim/devices/scsi_pass_through.h"

namespace sim {

enum class BridgeFamily {
    Sat,       // ATA PASS-THROUGH (12) of the SCSI/ATA translation standard
    Asm1352r,  // the ASM1352R variant of it
    Sunplus,
    IoData,
    Logitec,
    BridgePr,  // the D8h command
    JMicron,
    Cypress,
};

// The family of a machine file's name for it ("sat", "asm1352r", "sunplus", "io-data",
// "logitec", "bridge-pr", "jmicron", "cypress").
std::optional<BridgeFamily> BridgeFamilyByName(std::string_view name);

class AtaBridgeLayer : public DiskLowerLayer {
public:
    // The chip answers SCSI INQUIRY, as many bridges do, with the first 8 characters of the
    // drive's model as the vendor, the next 16 as the product and the first 4 of its firmware
    // revision as the revision (others answer otherwise: PhysicalDisk::SetIdentity).
    AtaBridgeLayer(BridgeFamily family, std::shared_ptr<AtaDrive> drive, StorageBus bus = StorageBus::Usb);

    BridgeFamily Family() const { return family_; }
    AtaDrive& Drive() { return *drive_; }
    // Set between requests, not while one runs.
    ReplyKnobs& Knobs() { return knobs_; }

    std::shared_ptr<DiskImage> Media() const override { return drive_->Media(); }
    StorageIdentity Identity() const override;
    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;
    std::shared_ptr<AtaDrive> Ata() const override { return drive_; }

private:
    BridgeFamily family_;
    std::shared_ptr<AtaDrive> drive_;
    StorageBus bus_;
    ReplyKnobs knobs_;
};

}  // namespace sim
