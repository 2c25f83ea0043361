/*
 * Encodes an NVMe admin command into request bytes for four roads: the storage protocol query, the
 * Intel NVMe miniport, Intel RST and USB-NVMe bridges. Each also gives the span where its answer
 * lands. Each Build function allocates a zero-filled vector of its layout's size and writes the
 * header and the command's opcode, namespace id and cdw10. The transport then sends the vector and
 * reads the data span. For bridges, a table gives one or two pass-through requests per bridge and
 * command. One buffer sized for the largest of them takes each header in turn, and for Samsung and
 * JMicron the first request's data carries the bridge's own block.
 */
#include "engine/transports/nvme_requests.h"

#include <algorithm>
#include <numeric>

namespace oculon {
namespace {

using layout::IntelNvmeMiniport;
using layout::IntelRst;
using layout::ScsiPassThrough;
using layout::SrbIoControl;
using layout::StorageProtocolQuery;
using layout::StorageProtocolSpecificData;

// The header of a miniport request that fills the whole buffer.
void PutMiniportHeader(RequestBuffer& request, const SrbSignature& signature, DWORD timeout, DWORD controlCode) {
    // The announced data length covers every byte after the header, so the header must be written
    // after the buffer has its final size.
    PutSrbIoControl(request, signature, timeout, controlCode, 0, static_cast<DWORD>(request.size() - SrbIoControl::size));
}

// requests holds room for two entries, of which only the first count are used.
struct CommandBlocks {
    UsbNvmeBridge bridge;
    NvmeAdminCommand command;
    BridgeRequest requests[2];
    std::size_t count;
};

// The command blocks of each bridge, byte 0 first.
constexpr CommandBlocks kBridgeCommandBlocks[] = {
    {UsbNvmeBridge::JMicron, kIdentifyController,
     {{{0xA1, 0x80, 0x00, 0x00, 0x02}, false, 512}, {{0xA1, 0x82, 0x00, 0x00, 0x02}, true, 4096}}, 2},
    {UsbNvmeBridge::JMicron, kGetHealthLog,
     {{{0xA1, 0x80, 0x00, 0x00, 0x02}, false, 512}, {{0xA1, 0x82, 0x00, 0x00, 0x02}, true, 512}}, 2},
    {UsbNvmeBridge::Samsung, kIdentifyController,
     {{{0xB5, 0xFE, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}, false, 4096},
      {{0xA2, 0xFE, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, true, 4096}},
     2},
    {UsbNvmeBridge::Samsung, kGetHealthLog,
     {{{0xB5, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}, false, 512},
      {{0xA2, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, true, 512}},
     2},
    {UsbNvmeBridge::ASMedia, kIdentifyController, {{{0xE6, 0x06, 0x00, 0x01}, true, 4096}}, 1},
    {UsbNvmeBridge::ASMedia, kGetHealthLog, {{{0xE6, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7F}, true, 512}}, 1},
    {UsbNvmeBridge::Realtek, kIdentifyController, {{{0xE4, 0x00, 0x10, 0x06, 0x01}, true, 4096}}, 1},
    {UsbNvmeBridge::Realtek, kGetHealthLog, {{{0xE4, 0x00, 0x02, 0x02, 0x00}, true, 512}}, 1},
};

// Bytes of the JMicron block beyond the command's own fields, by opcode.
struct ExtraByte {
    // An offset within the bridge's data block, not within the whole request buffer.
    std::size_t offset;
    std::uint8_t value;
};
// Applied only when the command is Get Log Page; Identify blocks get no extra bytes.
constexpr ExtraByte kJMicronGetLogPageExtras[] = {{10, 0x56}, {33, 0x40}, {34, 0x7A}};

// Written at the block's signature offset, ahead of the command fields.
constexpr std::uint8_t kJMicronSignature[] = {'N', 'V', 'M', 'E'};

}  // namespace

// Spans shorter than 512 bytes are summed whole. For example, the bytes 1, 2 and 3 give 6. The
// largest possible sum, 512 × 255 = 130560, fits easily in 32 bits.
std::uint32_t ByteSum(std::span<const std::uint8_t> data) {
    const auto first = data.first(std::min<std::size_t>(data.size(), 512));
    return std::accumulate(first.begin(), first.end(), std::uint32_t{0});
}

// Writes only the opcode, namespace id and cdw10 at offset; all other command bytes keep whatever
// the buffer held, which is zero in a new buffer.
void PutNvmeCommand(std::span<std::uint8_t> buffer, std::size_t offset, const NvmeAdminCommand& command) {
    buffer[offset + layout::NvmeCommand::opcode] = command.opcode;
    PutLe32(buffer, offset + layout::NvmeCommand::namespaceId, command.namespaceId);
    PutLe32(buffer, offset + layout::NvmeCommand::cdw10, command.cdw10);
}

// The data offset points just past the protocol-specific structure, and the length asks for the
// whole data capacity whatever the data type.
RequestBuffer BuildStorageProtocolQuery(std::uint32_t dataType, std::uint32_t requestValue, std::uint32_t subValue) {
    RequestBuffer request(StorageProtocolQuery::size);
    constexpr std::size_t at = StorageProtocolQuery::protocolData;
    PutLe32(request, StorageProtocolQuery::propertyId, StorageAdapterProtocolSpecificProperty);
    PutLe32(request, StorageProtocolQuery::queryType, static_cast<std::uint32_t>(platform::PropertyStandardQuery));
    PutLe32(request, at + StorageProtocolSpecificData::ProtocolType, ProtocolTypeNvme);
    PutLe32(request, at + StorageProtocolSpecificData::DataType, dataType);
    PutLe32(request, at + StorageProtocolSpecificData::ProtocolDataRequestValue, requestValue);
    PutLe32(request, at + StorageProtocolSpecificData::ProtocolDataRequestSubValue, subValue);
    PutLe32(request, at + StorageProtocolSpecificData::ProtocolDataOffset, StorageProtocolSpecificData::size);
    PutLe32(request, at + StorageProtocolSpecificData::ProtocolDataLength, StorageProtocolQuery::dataCapacity);
    return request;
}

// Lets a built query be sent again with another sub value without rebuilding it.
void SetStorageProtocolSubValue(RequestBuffer& request, std::uint32_t subValue) {
    PutLe32(request, StorageProtocolQuery::protocolData + StorageProtocolSpecificData::ProtocolDataRequestSubValue,
            subValue);
}

// Always the full capacity at a fixed offset, however much the reply filled, so callers check the
// content themselves, for example with ByteSum.
std::span<const std::uint8_t> StorageProtocolData(const RequestBuffer& request) {
    return std::span(request).subspan(StorageProtocolQuery::data, StorageProtocolQuery::dataCapacity);
}

// Every command is sent as a read of kNvmeIdentifySize bytes, and the request length is the whole
// structure.
RequestBuffer BuildIntelNvmeMiniport(const NvmeAdminCommand& command) {
    RequestBuffer request(IntelNvmeMiniport::size);
    PutMiniportHeader(request, kIntelNvmeSignature, kIntelNvmeTimeoutSeconds, kIntelNvmeControlCode);
    PutNvmeCommand(request, IntelNvmeMiniport::command, command);
    PutLe32(request, IntelNvmeMiniport::direction, kIntelNvmeDirectionRead);
    PutLe32(request, IntelNvmeMiniport::dataLength, kNvmeIdentifySize);
    PutLe32(request, IntelNvmeMiniport::requestLength, IntelNvmeMiniport::size);
    return request;
}

std::span<const std::uint8_t> IntelNvmeMiniportData(const RequestBuffer& request) {
    return std::span(request).subspan(IntelNvmeMiniport::data, kNvmeIdentifySize);
}

// The parameter length is the offset of the data area, so it counts the header and command part of
// the request.
RequestBuffer BuildIntelRst(const NvmeAdminCommand& command, std::uint8_t pathId) {
    RequestBuffer request(IntelRst::size);
    PutMiniportHeader(request, kIntelRstSignature, kIntelRstTimeoutSeconds, kIntelRstControlCode);
    request[IntelRst::version] = kIntelRstVersion;
    request[IntelRst::pathId] = pathId;
    PutNvmeCommand(request, IntelRst::command, command);
    PutLe32(request, IntelRst::parameterLength, IntelRst::data);
    PutLe32(request, IntelRst::dataLength, kNvmeIdentifySize);
    return request;
}

// Only the command fields change. The header, path id and the previous answer's data stay until
// the next reply overwrites them.
void SetIntelRstCommand(RequestBuffer& request, const NvmeAdminCommand& command) {
    PutNvmeCommand(request, IntelRst::command, command);
}

std::span<std::uint8_t> IntelRstData(RequestBuffer& request) {
    return std::span(request).subspan(IntelRst::data, kNvmeIdentifySize);
}

// Returns a copy of the first matching table entry's count requests. A bridge and command pair not
// in the table gives an empty list.
std::vector<BridgeRequest> UsbNvmeBridgeRequests(UsbNvmeBridge bridge, const NvmeAdminCommand& command) {
    for (const CommandBlocks& blocks : kBridgeCommandBlocks) {
        if (blocks.bridge == bridge && blocks.command == command) {
            return {blocks.requests, blocks.requests + blocks.count};
        }
    }
    return {};
}

// Realtek, and any value outside the enumeration, get the Realtek layout.
const layout::UsbNvmeBridgeLayout& UsbNvmeBridgeLayoutOf(UsbNvmeBridge bridge) {
    switch (bridge) {
        case UsbNvmeBridge::Samsung: return layout::kSamsungNvmeLayout;
        case UsbNvmeBridge::JMicron: return layout::kJMicronNvmeLayout;
        case UsbNvmeBridge::ASMedia: return layout::kASMediaNvmeLayout;
        case UsbNvmeBridge::Realtek: break;
    }
    return layout::kRealtekNvmeLayout;
}

// Sizing for the largest data area lets every request of one exchange reuse the same buffer.
RequestBuffer NewUsbNvmeBridgeBuffer(UsbNvmeBridge bridge, std::uint32_t largestDataBytes) {
    return RequestBuffer(UsbNvmeBridgeLayoutOf(bridge).RequestLength(largestDataBytes));
}

std::uint32_t PutUsbNvmeBridgeHeader(RequestBuffer& buffer, UsbNvmeBridge bridge, const BridgeRequest& request) {
    const layout::UsbNvmeBridgeLayout& at = UsbNvmeBridgeLayoutOf(bridge);
    // Only the header is cleared, so a block already written into the data area survives a later
    // header write.
    std::fill_n(buffer.begin(), ScsiPassThrough::size, std::uint8_t{0});
    PutLe16(buffer, ScsiPassThrough::Length, ScsiPassThrough::size);
    buffer[ScsiPassThrough::CdbLength] = at.cdbLength;
    buffer[ScsiPassThrough::SenseInfoLength] = at.senseInfoLength;
    buffer[ScsiPassThrough::DataIn] = request.dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    PutLe32(buffer, ScsiPassThrough::DataTransferLength, request.dataBytes);
    PutLe32(buffer, ScsiPassThrough::TimeOutValue, kUsbNvmeTimeoutSeconds);
    // The data offset field is pointer-sized, unlike the 32-bit sense offset.
    PutUlongPtr(buffer, ScsiPassThrough::DataBufferOffset, at.dataOffset);
    PutLe32(buffer, ScsiPassThrough::SenseInfoOffset, static_cast<std::uint32_t>(at.senseOffset));
    // Only the layout's cdbLength bytes of the 16-byte cdb are copied.
    std::copy_n(request.cdb, at.cdbLength, buffer.begin() + ScsiPassThrough::Cdb);
    return static_cast<std::uint32_t>(at.RequestLength(request.dataBytes));
}

// The span runs from the data offset to the end of the buffer, so its size follows the size the
// buffer was created with.
std::span<std::uint8_t> UsbNvmeBridgeData(RequestBuffer& buffer, UsbNvmeBridge bridge) {
    return std::span(buffer).subspan(UsbNvmeBridgeLayoutOf(bridge).dataOffset);
}

void PutJMicronNvmeBlock(std::span<std::uint8_t> data, const NvmeAdminCommand& command) {
    std::copy(std::begin(kJMicronSignature), std::end(kJMicronSignature),
              data.begin() + layout::JMicronNvmeBlock::signature);
    PutNvmeCommand(data, layout::JMicronNvmeBlock::command, command);
    if (command.opcode == kNvmeOpcodeGetLogPage) {
        for (const ExtraByte& extra : kJMicronGetLogPageExtras) data[extra.offset] = extra.value;
    }
}

void PutSamsungNvmeBlock(std::span<std::uint8_t> data, const NvmeAdminCommand& command) {
    // Only the low byte of cdw10 is stored.
    data[layout::SamsungNvmeBlock::cnsOrLogId] = static_cast<std::uint8_t>(command.cdw10);
    PutLe32(data, layout::SamsungNvmeBlock::namespaceId, command.namespaceId);
}

}  // namespace oculon
