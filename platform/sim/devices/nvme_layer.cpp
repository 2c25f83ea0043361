#include "sim/devices/nvme_layer.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

// STORAGE_PROPERTY_QUERY with STORAGE_PROTOCOL_SPECIFIC_DATA as its parameters.
constexpr std::size_t kQueryType = 4;
constexpr std::size_t kProtocolData = 8;
constexpr std::uint32_t kAdapterProtocolSpecific = 49;
constexpr std::uint32_t kDeviceProtocolSpecific = 50;
constexpr std::uint32_t kStandardQuery = 0;

// Offsets inside STORAGE_PROTOCOL_SPECIFIC_DATA (40 bytes).
constexpr std::size_t kProtocolType = 0;
constexpr std::size_t kDataType = 4;
constexpr std::size_t kRequestValue = 8;
constexpr std::size_t kRequestSubValue = 12;
constexpr std::size_t kDataOffset = 16;
constexpr std::size_t kDataLength = 20;
constexpr std::size_t kProtocolDataSize = 40;
constexpr std::uint32_t kProtocolNvme = 3;
constexpr std::uint32_t kDataTypeIdentify = 1;
constexpr std::uint32_t kDataTypeLogPage = 2;

// The answer, STORAGE_PROTOCOL_DATA_DESCRIPTOR: Version, Size, then the protocol data.
constexpr std::size_t kDescriptorHeader = 8;
constexpr std::size_t kIdentifySize = 4096;

// Identify Controller: serial number at 4, model at 24, firmware at 64; Identify Namespace:
// its size in blocks at 0, the data size exponent of LBA format 0 at 130.
std::string Text(const NvmeIdentifyBlock& block, std::size_t first, std::size_t length) {
    std::string text(reinterpret_cast<const char*>(block.data() + first), length);
    text.resize(std::min(text.find('\0'), text.size()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

NvmeIdentifyTexts ReadIdentifyTexts(const NvmeIdentifyBlock& controller) {
    return {Text(controller, 24, 40), Text(controller, 64, 8), Text(controller, 4, 20)};
}

std::shared_ptr<DiskImage> NvmeMedia(const NvmeDrive& drive) {
    constexpr std::uint64_t kSmallDisk = 2048;
    const auto& namespaces = drive.OwnData().namespaces;
    if (namespaces.empty()) return std::make_shared<DiskImage>(kSmallDisk);
    const NvmeIdentifyBlock& first = namespaces.front();
    std::uint64_t blocks = 0;
    for (int i = 7; i >= 0; --i) blocks = (blocks << 8) | first[static_cast<std::size_t>(i)];
    const unsigned exponent = first[130];
    // A block size outside what disks have, or a size beyond what positions reach, is no size.
    if (blocks == 0 || exponent < 9 || exponent > 16 || blocks > (std::uint64_t{1} << (63 - exponent))) {
        return std::make_shared<DiskImage>(kSmallDisk);
    }
    return std::make_shared<DiskImage>(blocks, DWORD{1} << exponent);
}

NvmeLayer::NvmeLayer(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media)
    : drive_(std::move(drive)), media_(std::move(media)) {}

StorageIdentity NvmeLayer::Identity() const {
    const NvmeIdentifyTexts texts = ReadIdentifyTexts(drive_->OwnData().controller);
    std::string product = texts.model.substr(0, 16);
    while (!product.empty() && product.back() == ' ') product.pop_back();
    return {"NVMe", product, texts.firmware, texts.serial, StorageBus::Nvme};
}

// The NVMe command that a protocol query stands for: Identify with the CNS of the request
// value (a namespace named by the sub-value), or Get Log Page of the request value for the
// namespace of the sub-value, as long as the data asked for.
IoResult NvmeLayer::QueryProperty(std::uint32_t propertyId, std::span<const std::uint8_t> in,
                                  std::span<std::uint8_t> out) {
    if (propertyId != kAdapterProtocolSpecific && propertyId != kDeviceProtocolSpecific) {
        return DiskLowerLayer::QueryProperty(propertyId, in, out);
    }
    if (!protocolQuerySupported_) return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
    if (in.size() < kProtocolData + kProtocolDataSize || Le32(in, kQueryType) != kStandardQuery) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const auto field = [&](std::size_t offset) { return Le32(in, kProtocolData + offset); };
    if (field(kProtocolType) != kProtocolNvme) return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
    const std::uint32_t dataOffset = field(kDataOffset);
    const std::uint32_t dataLength = field(kDataLength);
    if (dataOffset < kProtocolDataSize || dataLength == 0 || dataLength % 4 != 0 ||
        out.size() < kDescriptorHeader + std::size_t{dataOffset} + dataLength) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }

    NvmeCommand command;
    switch (field(kDataType)) {
        case kDataTypeIdentify:
            if (dataLength < kIdentifySize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
            command = {kNvmeAdminIdentify, field(kRequestSubValue), field(kRequestValue) & 0xFF};
            break;
        case kDataTypeLogPage:
            command = {kNvmeAdminGetLogPage, field(kRequestSubValue),
                       (field(kRequestValue) & 0xFF) | ((dataLength / 4 - 1) << 16)};
            break;
        default: return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
    }
    const NvmeReply reply = drive_->Execute(command);
    if (!reply.Ok()) return IoResult::Failure(platform::ERROR_IO_DEVICE);

    const std::size_t answerSize = kDescriptorHeader + dataOffset + dataLength;
    std::fill_n(out.begin(), answerSize, std::uint8_t{0});
    PutLe32(out, 0, kDescriptorHeader + kProtocolDataSize);
    PutLe32(out, 4, kDescriptorHeader + kProtocolDataSize);
    std::copy_n(in.begin() + kProtocolData, kProtocolDataSize, out.begin() + kDescriptorHeader);
    std::copy_n(reply.data.begin(), std::min<std::size_t>(reply.data.size(), dataLength),
                out.begin() + kDescriptorHeader + dataOffset);
    return IoResult::Success(static_cast<DWORD>(answerSize));
}

}  // namespace sim
