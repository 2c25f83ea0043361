// A USB-to-ATA bridge in front of a drive, behind "\\.\PhysicalDriveN": it answers only the
// SCSI pass-through request, and only command blocks of its own family, which it decodes into
// one ATA command for the drive.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "sim/devices/ata_drive.h"
#include "sim/devices/device.h"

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

// SCSI status and sense key of a command the bridge did not carry out.
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseAbortedCommand = 0x0B;

class UsbAtaBridge : public Device {
public:
    UsbAtaBridge(BridgeFamily family, std::shared_ptr<AtaDrive> drive);

    BridgeFamily Family() const { return family_; }
    AtaDrive& Drive() { return *drive_; }
    ReplyKnobs& Knobs() { return knobs_; }

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;

private:
    BridgeFamily family_;
    std::shared_ptr<AtaDrive> drive_;
    ReplyKnobs knobs_;
};

}  // namespace sim
