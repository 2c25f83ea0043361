#include "sim/devices/nvme_physical_drive.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

// The storage driver's view of the requests, apart from the programs' layouts.
constexpr DWORD kQueryProperty = 0x002D1400;  // IOCTL_STORAGE_QUERY_PROPERTY
constexpr DWORD kGetAddress = 0x00041018;     // IOCTL_SCSI_GET_ADDRESS

// STORAGE_PROPERTY_QUERY with STORAGE_PROTOCOL_SPECIFIC_DATA as its parameters.
constexpr std::size_t kPropertyId = 0;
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
constexpr std::size_t kAddressSize = 8;

}  // namespace

NvmePhysicalDrive::NvmePhysicalDrive(std::shared_ptr<NvmeDrive> drive, std::shared_ptr<DiskImage> media)
    : drive_(std::move(drive)), disk_(std::move(media)) {}

IoResult NvmePhysicalDrive::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (code == kGetAddress) return GetAddress(out);
    if (code == kQueryProperty && in.size() >= kQueryType + 4) {
        const std::uint32_t property = Le32(in, kPropertyId);
        if (property == kAdapterProtocolSpecific || property == kDeviceProtocolSpecific) return ProtocolQuery(in, out);
    }
    return disk_.Control(code, in, out);
}

// The NVMe command that a protocol query stands for: Identify with the CNS of the request
// value (a namespace named by the sub-value), or Get Log Page of the request value for the
// namespace of the sub-value, as long as the data asked for.
IoResult NvmePhysicalDrive::ProtocolQuery(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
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

IoResult NvmePhysicalDrive::GetAddress(std::span<std::uint8_t> out) const {
    if (!address_) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (out.size() < kAddressSize) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    PutLe32(out, 0, kAddressSize);
    out[4] = address_->port;
    out[5] = address_->path;
    out[6] = address_->target;
    out[7] = address_->lun;
    return IoResult::Success(kAddressSize);
}

}  // namespace sim
