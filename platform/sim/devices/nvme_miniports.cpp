/*
 * Two pass-through personalities of NVMe miniports. Each matches its own signature and control
 * code, then runs the submission entry embedded in the request against a simulated NVMe drive
 * inside the shared system buffer. The single-controller one uses the first NVMe drive among the
 * port's targets and reports a command's status in the completion entry. The RST one addresses a
 * target by path, target and lun, and fails the request when the command fails. Both place the
 * drive's data after a fixed parameter block, cut to the stated data length.
 */
#include "sim/devices/nvme_miniports.h"

#include <algorithm>

#include "miniport_buffer.h"
#include "sim/devices/nvme_drive.h"
#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

constexpr std::size_t kHeaderSize = miniport::kHeaderSize;

// A submission queue entry inside a request.
constexpr std::size_t kOpcode = 0;
constexpr std::size_t kNamespaceId = 4;
constexpr std::size_t kCdw10 = 40;

// No device where the request points.
constexpr DWORD kErrorDeviceNotExist = 55;  // ERROR_DEV_NOT_EXIST

// Only the opcode, the namespace id and dword 10 of the entry are taken.
NvmeCommand CommandAt(std::span<const std::uint8_t> in, std::size_t entry) {
    return {in[entry + kOpcode], Le32(in, entry + kNamespaceId), Le32(in, entry + kCdw10)};
}

std::shared_ptr<NvmeDrive> NvmeOf(const std::shared_ptr<PhysicalDisk>& disk) {
    return disk == nullptr ? nullptr : disk->LowerLayer()->Nvme();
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
}  // namespace rst

}  // namespace

// The errors of both drivers' refusals are assumed, not seen on a real machine.

// The driver of one controller: the NVMe drive on its port is the one it has. A failed command
// completes the request with its status in the completion entry and no data.
IoResult IntelNvmeMiniport::Miniport(ScsiPort& port, const MiniportRequest& request) {
    using namespace nvme_mini;
    if (!miniport::SignatureIs(request, "NvmeMini") || request.controlCode != kControl) {
        return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
    // Length must cover exactly the input after the header, so the answer sees the whole request.
    if (request.length != request.in.size() - kHeaderSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    return miniport::InSystemBuffer(request, [&](std::span<std::uint8_t> buffer) {
        if (buffer.size() < kData) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
        const std::uint32_t dataLength = Le32(buffer, kDataLength);
        const std::uint32_t returnLength = Le32(buffer, kReturnLength);
        // The data must fit after offset 152, and ReturnLength must fit the output yet cover the
        // parameters plus data; for 512 data bytes that means 664 or more. Only reads are carried
        // out.
        if (dataLength > buffer.size() - kData || returnLength > request.out.size() ||
            returnLength < kData + dataLength || Le32(buffer, kDirection) != kDirectionRead) {
            return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
        }
        std::shared_ptr<NvmeDrive> drive;
        // The first target found with an NVMe drive answers, whatever address the request carries.
        for (const auto& [address, disk] : port.Targets()) {
            if ((drive = NvmeOf(disk))) break;
        }
        if (drive == nullptr) return IoResult::Failure(kErrorDeviceNotExist);
        const NvmeReply reply = drive->Execute(CommandAt(buffer, kCommand));
        // The return code is set to zero, then the status is shifted left by 17 so it sits above
        // the phase bit in completion dword 3.
        PutLe32(buffer, miniport::kReturnCode, 0);
        // Completion dword 3: the status field above the phase bit.
        PutLe32(buffer, kCompletion + 12, static_cast<std::uint32_t>(reply.status) << 17);
        std::copy_n(reply.data.begin(), std::min<std::size_t>(reply.data.size(), dataLength), buffer.begin() + kData);
        // The reported count is ReturnLength, already checked against the output, not the number
        // of bytes copied.
        return IoResult::Success(returnLength);
    });
}

IoResult IntelRstMiniport::Miniport(ScsiPort& port, const MiniportRequest& request) {
    using namespace rst;
    if (!miniport::SignatureIs(request, "IntelNvm") || request.controlCode != kControl) {
        return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
    if (request.length != request.in.size() - kHeaderSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    return miniport::InSystemBuffer(request, [&](std::span<std::uint8_t> buffer) {
        // Only version 1 is taken. ParameterLength must equal 164, the offset where data starts,
        // and the data length must fit both the buffer and the output after that offset.
        if (buffer.size() < kData || buffer[kVersion] != kVersion1 || Le32(buffer, kParameterLength) != kData ||
            Le32(buffer, kDataLength) > buffer.size() - kData || request.out.size() < kData + Le32(buffer, kDataLength)) {
            return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
        }
        // An address with no NVMe drive behind it fails with the device-not-exist error.
        const std::shared_ptr<NvmeDrive> drive = NvmeOf(port.Target(buffer[kPathId], buffer[kTargetId], buffer[kLun]));
        if (drive == nullptr) return IoResult::Failure(kErrorDeviceNotExist);
        const NvmeReply reply = drive->Execute(CommandAt(buffer, kCommand));
        if (!reply.Ok()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
        PutLe32(buffer, miniport::kReturnCode, 0);
        std::copy_n(reply.data.begin(), std::min<std::size_t>(reply.data.size(), Le32(buffer, kDataLength)),
                    buffer.begin() + kData);
        // The whole buffer, header included, is reported; the copy back in the system buffer caps
        // it at the output size.
        return IoResult::Success(static_cast<DWORD>(buffer.size()));
    });
}

}  // namespace sim
