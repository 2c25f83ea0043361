/*
 * Builds the two MegaRAID requests and checks their replies. Each builder starts from a zeroed
 * 4284-byte array, writes the LSILOGIC header, then sets fields of the 48-byte frame at offset 28;
 * every other byte stays zero. BuildMegaRaidPassThrough sends a 12-byte block, usually one from
 * MegaRaidAtaCommandBlock, to one device id. MegaRaidReplyDataLength tells whether a reply of
 * either kind came back whole.
 */
#include "engine/wire/megaraid_layouts.h"

namespace oculon {
namespace {

using layout::MegaRaidFrame;
using layout::MegaRaidRequest;

// ATA PASS-THROUGH (12) with PIO data-in and a transfer from the device in blocks counted in
// the sector-count field, for every operation the enable included; every block has count 1,
// LBA low 0 and device 0.
constexpr MegaRaidCommandBlock BlockOf(AtaOperation operation) {
    const AtaRegisters registers = RegistersOf(operation);
    return {0xA1, 0x08, 0x0E, registers.features, 0x01, 0x00, registers.cylinderLow, registers.cylinderHigh,
            0x00, registers.command, 0x00, 0x00};
}

// These have static storage, so the references MegaRaidAtaCommandBlock returns stay valid for the
// whole run.
constexpr MegaRaidCommandBlock kIdentifyBlock = BlockOf(AtaOperation::IdentifyDevice);
constexpr MegaRaidCommandBlock kReadDataBlock = BlockOf(AtaOperation::SmartReadData);
constexpr MegaRaidCommandBlock kReadThresholdsBlock = BlockOf(AtaOperation::SmartReadThresholds);
constexpr MegaRaidCommandBlock kEnableBlock = BlockOf(AtaOperation::SmartEnableOperations);

}  // namespace

const MegaRaidCommandBlock& MegaRaidAtaCommandBlock(AtaOperation operation) {
    switch (operation) {
        case AtaOperation::IdentifyDevice: return kIdentifyBlock;
        case AtaOperation::SmartReadData: return kReadDataBlock;
        case AtaOperation::SmartReadThresholds: return kReadThresholdsBlock;
        case AtaOperation::SmartEnableOperations: return kEnableBlock;
    }
    // Reached only for a value outside the four operations, which falls back to the IDENTIFY
    // block.
    return kIdentifyBlock;
}

MegaRaidBytes BuildMegaRaidPassThrough(std::uint8_t deviceId, std::span<const std::uint8_t, 12> commandBlock) {
    MegaRaidBytes request{};
    // The time-out, control code and return code are 0; the length is 700, the 188 bytes up to the
    // data plus one 512-byte block.
    PutSrbIoControl(request, kMegaRaidSignature, 0, 0, 0, MegaRaidRequest::passThroughLength);
    const std::span<std::uint8_t> frame = std::span(request).subspan(MegaRaidRequest::frame, MegaRaidFrame::size);
    frame[MegaRaidFrame::Command] = kMegaRaidPhysicalDiskScsiCommand;
    // Preset to 0xFF because MegaRaidReplyDataLength accepts only 0 here, so a reply whose status
    // byte was not overwritten with 0 does not count.
    frame[MegaRaidFrame::CommandStatus] = 0xFF;
    frame[MegaRaidFrame::TargetId] = deviceId;
    frame[MegaRaidFrame::CdbLength] = static_cast<std::uint8_t>(MegaRaidFrame::CdbSize);
    PutLe16(frame, MegaRaidFrame::Flags, kMegaRaidFlagDataFromDevice);
    PutLe32(frame, MegaRaidFrame::DataLength, kAtaBlockSize);
    std::copy(commandBlock.begin(), commandBlock.end(), frame.begin() + MegaRaidFrame::Cdb);
    return request;
}

MegaRaidBytes BuildMegaRaidPhysicalDiskList(DWORD listSize) {
    MegaRaidBytes request{};
    // The length is 188 + listSize, covering the frame area and the list; the array has room for
    // 4096 list bytes after offset 188.
    PutSrbIoControl(request, kMegaRaidSignature, 0, 0, 0, listSize + MegaRaidRequest::data);
    const std::span<std::uint8_t> frame = std::span(request).subspan(MegaRaidRequest::frame, MegaRaidFrame::size);
    frame[MegaRaidFrame::Command] = kMegaRaidControllerCommand;
    PutLe32(frame, MegaRaidFrame::DataLength, listSize);
    PutLe32(frame, MegaRaidFrame::Opcode, kMegaRaidGetPhysicalDiskList);
    return request;
}

std::optional<DWORD> MegaRaidReplyDataLength(platform::BOOL result, DWORD returned, const MegaRaidBytes& reply) {
    if (!result || returned < MegaRaidRequest::shortestReply) return std::nullopt;
    if (reply[MegaRaidRequest::frame + MegaRaidFrame::CommandStatus] != 0) return std::nullopt;
    const DWORD dataLength = ReadLe32(reply, MegaRaidRequest::frame + MegaRaidFrame::DataLength);
    // In 64 bits: a data length near 4 GiB must not wrap round past the count.
    if (std::uint64_t{returned} < std::uint64_t{MegaRaidRequest::data} + dataLength) return std::nullopt;
    return dataLength;
}

}  // namespace oculon
