#include "engine/wire/bridge_command_blocks.h"

#include "engine/drive_record.h"

namespace oculon {
namespace {

// Where each family puts the ATA registers in its command block.
struct RegisterPositions {
    std::size_t features, count, lbaLow, lbaMid, lbaHigh, device, command;
};

// The sector count and LBA low values, which the families set apart for each operation; the
// other registers are the operation's own.
struct CountAndLbaLow {
    std::uint8_t count, lbaLow;
};

// A byte that tells a data-in command from one that moves no data (the SAT protocol byte).
struct ModeByte {
    std::size_t position;
    std::uint8_t dataIn, nonData;
};

struct BridgeFormat {
    int commandType;
    std::size_t length;
    std::array<std::uint8_t, 16> fixedBytes;  // with zeros where registers and the mode byte go
    RegisterPositions registers;
    // By AtaOperation: identify, read data, read thresholds, enable.
    std::array<CountAndLbaLow, 4> countAndLbaLow;
    std::optional<ModeByte> mode;
};

constexpr RegisterPositions kSatRegisters{3, 4, 5, 6, 7, 8, 9};

constexpr BridgeFormat kBridgeFormats[] = {
    {CMD_TYPE_SAT, 12, {0xA1, 0x00, 0x0E}, kSatRegisters,
     {{{1, 0}, {1, 1}, {1, 1}, {0, 1}}}, ModeByte{1, 0x08, 0x06}},
    {CMD_TYPE_SUNPLUS, 12, {0xF8, 0x00, 0x22, 0x10, 0x01}, {5, 6, 7, 8, 9, 10, 11},
     {{{1, 0}, {1, 0}, {1, 1}, {1, 0}}}, std::nullopt},
    {CMD_TYPE_IO_DATA, 12, {0xE3, 0x00}, {2, 3, 4, 5, 6, 7, 8},
     {{{1, 1}, {0, 0}, {0, 0}, {0, 0}}}, std::nullopt},
    {CMD_TYPE_LOGITEC, 10, {0xE0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x4C}, {2, 3, 4, 5, 6, 7, 8},
     {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, std::nullopt},
    {CMD_TYPE_BRIDGE_PR, 16, {0xD8, 0x15, 0x00, 0x00, 0x06, 0x7B, 0x00, 0x00, 0x02, 0x00},
     {3, 10, 11, 12, 13, 14, 15}, {{{1, 0}, {1, 0}, {1, 1}, {1, 0}}}, std::nullopt},
    {CMD_TYPE_JMICRON, 12, {0xDF, 0x10, 0x00, 0x02, 0x00}, {5, 6, 7, 8, 9, 10, 11},
     {{{1, 0}, {1, 1}, {1, 1}, {1, 1}}}, std::nullopt},
    {CMD_TYPE_CYPRESS, 16, {0x24, 0x24, 0x00, 0xBE}, {6, 7, 8, 9, 10, 11, 12},
     {{{1, 0}, {0, 0}, {0, 0}, {0, 0}}}, ModeByte{4, 0x01, 0x00}},
    {CMD_TYPE_ASM1352R, 12, {0xA1, 0x00, 0x0E}, kSatRegisters,
     {{{1, 0}, {1, 1}, {1, 1}, {0, 1}}}, ModeByte{1, 0x1C, 0x1C}},
};

const BridgeFormat* FindFormat(int commandType) {
    for (const BridgeFormat& format : kBridgeFormats) {
        if (format.commandType == commandType) return &format;
    }
    return nullptr;
}

}  // namespace

std::optional<BridgeCommandBlock> BuildBridgeCommandBlock(int commandType, AtaOperation operation,
                                                          std::uint8_t target) {
    const BridgeFormat* format = FindFormat(commandType);
    if (format == nullptr) return std::nullopt;

    const AtaRegisters registers = ForDevice(RegistersOf(operation), target);
    const CountAndLbaLow countAndLbaLow = format->countAndLbaLow[static_cast<std::size_t>(operation)];

    BridgeCommandBlock block;
    block.length = format->length;
    block.bytes = format->fixedBytes;
    if (format->mode) {
        block.bytes[format->mode->position] =
            operation == AtaOperation::SmartEnableOperations ? format->mode->nonData : format->mode->dataIn;
    }
    const RegisterPositions& at = format->registers;
    block.bytes[at.features] = registers.features;
    block.bytes[at.count] = countAndLbaLow.count;
    block.bytes[at.lbaLow] = countAndLbaLow.lbaLow;
    block.bytes[at.lbaMid] = registers.cylinderLow;
    block.bytes[at.lbaHigh] = registers.cylinderHigh;
    block.bytes[at.device] = registers.deviceHead;
    block.bytes[at.command] = registers.command;
    return block;
}

}  // namespace oculon
