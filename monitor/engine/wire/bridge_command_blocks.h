// The SCSI command blocks that carry one ATA command to a drive behind a USB bridge: the
// standard ATA PASS-THROUGH (12), its ASM1352R variant and the vendor formats, by command type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/wire/ata_command.h"

namespace oculon {

struct BridgeCommandBlock {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t length = 0;

    std::span<const std::uint8_t> View() const { return {bytes.data(), length}; }
};

// The command block of a command type 4 to 11 (CMD_TYPE_SAT to CMD_TYPE_ASM1352R) for the
// drive at target (0xA0 or 0xB0); none for any other command type.
std::optional<BridgeCommandBlock> BuildBridgeCommandBlock(int commandType, AtaOperation operation,
                                                          std::uint8_t target);

}  // namespace oculon
