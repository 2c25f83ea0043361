// A USB-to-NVMe bridge in front of an NVMe drive, behind "\\.\PhysicalDriveN": it answers only
// the SCSI pass-through request, and only its own family's vendor command blocks, which it
// turns into one NVMe admin command. Samsung and JMicron bridges take the command in a
// data-out request and hand its data back on the data-in request that follows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "sim/devices/ata_drive.h"  // ReplyKnobs
#include "sim/devices/device.h"
#include "sim/devices/nvme_drive.h"

namespace sim {

enum class NvmeBridgeFamily { Samsung, JMicron, ASMedia, Realtek };

// The family of a machine file's name for it ("samsung", "jmicron", "asmedia", "realtek").
std::optional<NvmeBridgeFamily> NvmeBridgeFamilyByName(std::string_view name);

class UsbNvmeBridge : public Device {
public:
    UsbNvmeBridge(NvmeBridgeFamily family, std::shared_ptr<NvmeDrive> drive);

    NvmeDrive& Drive() { return *drive_; }
    ReplyKnobs& Knobs() { return knobs_; }

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

private:
    struct Decoded;
    std::optional<Decoded> Decode(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                  bool dataIn, std::uint32_t transferLength);

    NvmeBridgeFamily family_;
    std::shared_ptr<NvmeDrive> drive_;
    ReplyKnobs knobs_;
    std::optional<NvmeCommand> pending_;  // the command of the last data-out request
    std::uint8_t pendingKind_ = 0;        // Samsung: the protocol-specific code it came with
};

}  // namespace sim
