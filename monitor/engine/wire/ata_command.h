// The ATA commands that the engine sends to a drive, as plain values. Each road (a bridge
// family, the SCSI miniport, CSMI, MegaRAID) encodes them into its own request.
#pragma once

#include <cstdint>

#include "engine/wire/request_layouts.h"

namespace oculon {

enum class AtaOperation {
    IdentifyDevice,
    SmartReadData,
    SmartReadThresholds,
    SmartEnableOperations,
};

struct AtaCommandCodes {
    std::uint8_t command = 0;
    std::uint8_t features = 0;
};

constexpr AtaCommandCodes CodesOf(AtaOperation operation) {
    switch (operation) {
        case AtaOperation::IdentifyDevice: return {kAtaIdentifyDevice, 0};
        case AtaOperation::SmartReadData: return {kAtaSmart, kSmartReadData};
        case AtaOperation::SmartReadThresholds: return {kAtaSmart, kSmartReadThresholds};
        case AtaOperation::SmartEnableOperations: return {kAtaSmart, kSmartEnableOperations};
    }
    return {};
}

// Every operation but the enable moves one block from the drive.
constexpr bool ReadsBlock(AtaOperation operation) { return operation != AtaOperation::SmartEnableOperations; }

}  // namespace oculon
