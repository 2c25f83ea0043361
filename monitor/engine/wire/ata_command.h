// The ATA commands that the engine sends to a drive, as plain values: the registers of each
// operation. Each road (the physical drive, a bridge family, the SCSI miniport, CSMI, MegaRAID)
// encodes them into its own request, with the device register of the drive it addresses and
// whatever its own format holds apart.
#pragma once

#include <cstdint>

namespace oculon {

// ATA commands and the SMART sub-commands (features) that the engine sends.
inline constexpr std::uint8_t kAtaIdentifyDevice = 0xEC;
inline constexpr std::uint8_t kAtaSmart = 0xB0;
inline constexpr std::uint8_t kSmartReadData = 0xD0;
inline constexpr std::uint8_t kSmartReadThresholds = 0xD1;
inline constexpr std::uint8_t kSmartEnableOperations = 0xD8;
// The cylinder registers (LBA mid and high) that every SMART command carries.
inline constexpr std::uint8_t kSmartCylinderLow = 0x4F;
inline constexpr std::uint8_t kSmartCylinderHigh = 0xC2;

// The ATA registers of one command, in the order of a SMART request's IDEREGS and of a
// pass-through task file.
struct AtaRegisters {
    std::uint8_t features = 0;
    std::uint8_t sectorCount = 0;
    std::uint8_t sectorNumber = 0;  // LBA low
    std::uint8_t cylinderLow = 0;   // LBA mid
    std::uint8_t cylinderHigh = 0;  // LBA high
    std::uint8_t deviceHead = 0;
    std::uint8_t command = 0;
};

enum class AtaOperation {
    IdentifyDevice,
    SmartReadData,
    SmartReadThresholds,
    SmartEnableOperations,
};

// A SMART command: count and number 1, and the SMART signature in the cylinder registers.
constexpr AtaRegisters SmartCommandRegisters(std::uint8_t features) {
    return {features, 1, 1, kSmartCylinderLow, kSmartCylinderHigh, 0, kAtaSmart};
}

// The registers of each operation. The device register stays 0: each road puts in the drive it
// addresses.
constexpr AtaRegisters RegistersOf(AtaOperation operation) {
    switch (operation) {
        case AtaOperation::IdentifyDevice: return {0, 0, 0, 0, 0, 0, kAtaIdentifyDevice};
        case AtaOperation::SmartReadData: return SmartCommandRegisters(kSmartReadData);
        case AtaOperation::SmartReadThresholds: return SmartCommandRegisters(kSmartReadThresholds);
        case AtaOperation::SmartEnableOperations: return SmartCommandRegisters(kSmartEnableOperations);
    }
    return {};
}

// The registers of a command given by its codes, as the operations above have them: a SMART
// command those of a SMART command, any other command nothing but its codes.
constexpr AtaRegisters RegistersOfCodes(std::uint8_t command, std::uint8_t features) {
    if (command == kAtaSmart) return SmartCommandRegisters(features);
    return {features, 0, 0, 0, 0, 0, command};
}

// The registers addressed to one drive: its device/head value (0xA0 or 0xB0, say).
constexpr AtaRegisters ForDevice(AtaRegisters registers, std::uint8_t deviceHead) {
    registers.deviceHead = deviceHead;
    return registers;
}

// Every operation but the enable moves one block from the drive.
constexpr bool ReadsBlock(AtaOperation operation) { return operation != AtaOperation::SmartEnableOperations; }

}  // namespace oculon
