// The roads of an NVMe admin command: each encodes the command into its request bytes and
// finds the data of the answer in them. The transports (nvme_transports.cpp) send them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/wire/nvme_layouts.h"

namespace oculon {

using RequestBuffer = std::vector<std::uint8_t>;

// The sum of the first 512 bytes of a data area as unsigned bytes; 0 means nothing came back.
std::uint32_t ByteSum(std::span<const std::uint8_t> data);

void PutNvmeCommand(std::span<std::uint8_t> buffer, std::size_t offset, const NvmeAdminCommand& command);

// The storage protocol query for one NVMe data type (identify or log page) and its values.
RequestBuffer BuildStorageProtocolQuery(std::uint32_t dataType, std::uint32_t requestValue, std::uint32_t subValue);
void SetStorageProtocolSubValue(RequestBuffer& request, std::uint32_t subValue);
std::span<const std::uint8_t> StorageProtocolData(const RequestBuffer& request);

// The Intel NVMe miniport's request for one command.
RequestBuffer BuildIntelNvmeMiniport(const NvmeAdminCommand& command);
std::span<const std::uint8_t> IntelNvmeMiniportData(const RequestBuffer& request);

// The Intel RST request for one command to the drive at pathId; a following command is put in
// the same buffer.
RequestBuffer BuildIntelRst(const NvmeAdminCommand& command, std::uint8_t pathId);
void SetIntelRstCommand(RequestBuffer& request, const NvmeAdminCommand& command);
std::span<std::uint8_t> IntelRstData(RequestBuffer& request);

// The USB-NVMe bridges and the requests of one command over each.
enum class UsbNvmeBridge { Samsung, JMicron, ASMedia, Realtek };

// One SCSI pass-through request of an exchange: its command block, direction and data size.
struct BridgeRequest {
    std::uint8_t cdb[16];
    bool dataIn;
    std::uint32_t dataBytes;
};

// The requests that carry Identify Controller or the health-log read over a bridge, in the
// order they are sent: two for Samsung and JMicron, one for the others. None for any other
// command.
std::vector<BridgeRequest> UsbNvmeBridgeRequests(UsbNvmeBridge bridge, const NvmeAdminCommand& command);
const layout::UsbNvmeBridgeLayout& UsbNvmeBridgeLayoutOf(UsbNvmeBridge bridge);

// A zero-filled request buffer with room for the largest data area of the exchange.
RequestBuffer NewUsbNvmeBridgeBuffer(UsbNvmeBridge bridge, std::uint32_t largestDataBytes);
// Writes the SCSI_PASS_THROUGH header of one request into the buffer; the sense and data
// areas stay as they are. The request's length (input and output) is the result.
std::uint32_t PutUsbNvmeBridgeHeader(RequestBuffer& buffer, UsbNvmeBridge bridge, const BridgeRequest& request);
std::span<std::uint8_t> UsbNvmeBridgeData(RequestBuffer& buffer, UsbNvmeBridge bridge);

// The data that the first request of a Samsung or JMicron exchange sends: the command in the
// bridge's own block.
void PutJMicronNvmeBlock(std::span<std::uint8_t> data, const NvmeAdminCommand& command);
void PutSamsungNvmeBlock(std::span<std::uint8_t> data, const NvmeAdminCommand& command);

// The byte sum of a JMicron Identify block that came back unchanged: no answer.
inline constexpr std::uint32_t kJMicronUnchangedIdentifySum = 317;

}  // namespace oculon
