#include "engine/wire/megaraid_layouts.h"

namespace oculon {
namespace {

using layout::MegaRaidFrame;
using layout::MegaRaidRequest;

// PIO data-in, transfer from the device in blocks counted in the sector-count field, device 0.
constexpr MegaRaidCommandBlock kIdentifyBlock{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
constexpr MegaRaidCommandBlock kReadDataBlock{0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
constexpr MegaRaidCommandBlock kReadThresholdsBlock{0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x00,
                                                    0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
constexpr MegaRaidCommandBlock kEnableBlock{0xA1, 0x08, 0x0E, 0xD8, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};

}  // namespace

const MegaRaidCommandBlock& MegaRaidAtaCommandBlock(AtaOperation operation) {
    switch (operation) {
        case AtaOperation::IdentifyDevice: return kIdentifyBlock;
        case AtaOperation::SmartReadData: return kReadDataBlock;
        case AtaOperation::SmartReadThresholds: return kReadThresholdsBlock;
        case AtaOperation::SmartEnableOperations: return kEnableBlock;
    }
    return kIdentifyBlock;
}

MegaRaidBytes BuildMegaRaidPassThrough(std::uint8_t deviceId, std::span<const std::uint8_t, 12> commandBlock) {
    MegaRaidBytes request{};
    PutSrbIoControl(request, kMegaRaidSignature, 0, 0, 0, MegaRaidRequest::passThroughLength);
    const std::span<std::uint8_t> frame = std::span(request).subspan(MegaRaidRequest::frame, MegaRaidFrame::size);
    frame[MegaRaidFrame::Command] = kMegaRaidPhysicalDiskScsiCommand;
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
