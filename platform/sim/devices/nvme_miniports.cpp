#include "sim/devices/nvme_miniports.h"

#include <algorithm>
#include <cstring>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

constexpr DWORD kScsiMiniport = 0x0004D008;  // IOCTL_SCSI_MINIPORT

// SRB_IO_CONTROL.
constexpr std::size_t kHeaderLength = 0;
constexpr std::size_t kSignature = 4;
constexpr std::size_t kControlCode = 16;
constexpr std::size_t kReturnCode = 20;
constexpr std::size_t kLength = 24;
constexpr std::size_t kHeaderSize = 28;

// A submission queue entry inside a request.
constexpr std::size_t kOpcode = 0;
constexpr std::size_t kNamespaceId = 4;
constexpr std::size_t kCdw10 = 40;

NvmeCommand CommandAt(std::span<const std::uint8_t> in, std::size_t entry) {
    return {in[entry + kOpcode], Le32(in, entry + kNamespaceId), Le32(in, entry + kCdw10)};
}

// The checks every miniport request passes: its header, its signature and its control code.
bool HeaderMatches(std::span<const std::uint8_t> in, const char* signature, DWORD controlCode) {
    return Le32(in, kHeaderLength) == kHeaderSize && std::memcmp(in.data() + kSignature, signature, 8) == 0 &&
           Le32(in, kControlCode) == controlCode && Le32(in, kLength) == in.size() - kHeaderSize;
}

// NVME_PASS_THROUGH_IOCTL of the Intel NVMe miniport.
namespace nvme_mini {
constexpr DWORD kControl = 0xE0002000;
constexpr std::size_t kCommand = 52;
constexpr std::size_t kCompletion = 116;
constexpr std::size_t kDirection = 132;
constexpr std::size_t kDataLength = 140;
constexpr std::size_t kReturnLength = 148;
constexpr std::size_t kData = 152;
constexpr std::uint32_t kDirectionRead = 2;
}  // namespace nvme_mini

// The Intel RST NVMe pass-through.
namespace rst {
constexpr DWORD kControl = 0xF0002808;
constexpr std::size_t kVersion = 28;
constexpr std::size_t kPathId = 29;
constexpr std::size_t kTargetId = 30;
constexpr std::size_t kLun = 31;
constexpr std::size_t kCommand = 32;
constexpr std::size_t kParameterLength = 116;
constexpr std::size_t kDataLength = 120;
constexpr std::size_t kData = 164;
constexpr std::uint8_t kVersion1 = 1;
constexpr DWORD kErrorDeviceNotExist = 55;  // ERROR_DEV_NOT_EXIST
}  // namespace rst

}  // namespace

IntelNvmeMiniport::IntelNvmeMiniport(std::shared_ptr<NvmeDrive> drive) : drive_(std::move(drive)) {}

// A failed command completes the request with its status in the completion entry and no data.
IoResult IntelNvmeMiniport::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    using namespace nvme_mini;
    if (code != kScsiMiniport) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (in.size() < kData || !HeaderMatches(in, "NvmeMini", kControl)) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const std::uint32_t dataLength = Le32(in, kDataLength);
    const std::uint32_t returnLength = Le32(in, kReturnLength);
    if (dataLength > in.size() - kData || returnLength > out.size() || returnLength < kData + dataLength ||
        Le32(in, kDirection) != kDirectionRead) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const NvmeReply reply = drive_->Execute(CommandAt(in, kCommand));
    PutLe32(out, kReturnCode, 0);
    // Completion dword 3: the status field above the phase bit.
    PutLe32(out, kCompletion + 12, static_cast<std::uint32_t>(reply.status) << 17);
    std::copy_n(reply.data.begin(), std::min<std::size_t>(reply.data.size(), dataLength), out.begin() + kData);
    return IoResult::Success(returnLength);
}

void IntelRstPort::Attach(std::uint8_t pathId, std::shared_ptr<NvmeDrive> drive) { drives_[pathId] = std::move(drive); }

IoResult IntelRstPort::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    using namespace rst;
    if (code != kScsiMiniport) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (in.size() < kData || !HeaderMatches(in, "IntelNvm", kControl) || in[kVersion] != kVersion1 ||
        Le32(in, kParameterLength) != kData || Le32(in, kDataLength) > in.size() - kData) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const auto drive = drives_.find(in[kPathId]);
    if (drive == drives_.end() || in[kTargetId] != 0 || in[kLun] != 0) {
        return IoResult::Failure(kErrorDeviceNotExist);
    }
    const NvmeReply reply = drive->second->Execute(CommandAt(in, kCommand));
    if (!reply.Ok()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    PutLe32(out, kReturnCode, 0);
    std::copy_n(reply.data.begin(), std::min<std::size_t>(reply.data.size(), Le32(in, kDataLength)),
                out.begin() + kData);
    return IoResult::Success(static_cast<DWORD>(in.size()));
}

}  // namespace sim
