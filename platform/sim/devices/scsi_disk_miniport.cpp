#include "sim/devices/scsi_disk_miniport.h"

#include <algorithm>

#include "miniport_buffer.h"
#include "sim/devices/ata_drive.h"
#include "wire_fields.h"

namespace sim {
namespace {

// IOCTL_SCSI_MINIPORT_IDENTIFY and the SMART requests after it.
constexpr DWORD kIdentify = 0x1B0501;
constexpr DWORD kReadAttributes = 0x1B0502;
constexpr DWORD kReadThresholds = 0x1B0503;
constexpr DWORD kEnableSmart = 0x1B0504;

// SENDCMDINPARAMS after the header; SENDCMDOUTPARAMS in its place for the answer.
constexpr std::size_t kParams = 28;
constexpr std::size_t kRegisters = kParams + 4;  // IDEREGS
constexpr std::size_t kDriveNumber = kParams + 12;
constexpr std::size_t kInSize = kParams + 32;
constexpr std::size_t kOutBufferSize = kParams;
constexpr std::size_t kOutDriverError = kParams + 4;
constexpr std::size_t kOutIdeError = kParams + 5;
constexpr std::size_t kOutData = kParams + 16;
constexpr std::size_t kBlockSize = 512;
constexpr std::uint8_t kSmartIdeError = 1;  // SMART_IDE_ERROR

struct RequestCommand {
    DWORD controlCode;
    std::uint8_t command;
    std::uint8_t features;  // SMART only
    bool readsBlock;
};

constexpr RequestCommand kCommands[] = {
    {kIdentify, 0xEC, 0, true},
    {kReadAttributes, 0xB0, 0xD0, true},
    {kReadThresholds, 0xB0, 0xD1, true},
    {kEnableSmart, 0xB0, 0xD8, false},
};

// The drive at a target id, on whichever path of the port it sits.
std::shared_ptr<AtaDrive> DriveAt(const ScsiPort& port, std::uint8_t targetId) {
    for (const auto& [address, disk] : port.Targets()) {
        if (address.target == targetId && address.lun == 0) return miniport::AtaDriveOf(disk);
    }
    return nullptr;
}

// A command the drive refuses comes back with the driver's error and no data; a request the
// driver cannot carry out fails (its errors are assumed, not seen on a real machine).
IoResult Answer(const ScsiPort& port, const RequestCommand& known, std::span<std::uint8_t> buffer) {
    const std::size_t answerSize = kOutData + (known.readsBlock ? kBlockSize : 0);
    if (buffer.size() < std::max(kInSize, answerSize)) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);

    const AtaTaskFile command{buffer[kRegisters],     buffer[kRegisters + 1], buffer[kRegisters + 2],
                              buffer[kRegisters + 3], buffer[kRegisters + 4], buffer[kRegisters + 5],
                              buffer[kRegisters + 6]};
    // The registers must hold the command that the control code names.
    if (command.command != known.command || (command.command == 0xB0 && command.features != known.features)) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const std::shared_ptr<AtaDrive> drive = DriveAt(port, buffer[kDriveNumber]);
    if (drive == nullptr) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    const AtaReply reply = drive->Execute(command);
    if (reply.outcome == AtaReply::Outcome::NoAnswer) return IoResult::Failure(platform::ERROR_IO_DEVICE);

    std::fill(buffer.begin() + kParams, buffer.end(), std::uint8_t{0});
    if (reply.outcome == AtaReply::Outcome::Aborted) {
        buffer[kOutDriverError] = kSmartIdeError;
        buffer[kOutIdeError] = kAtaErrorAbort;
    } else if (reply.MovesData()) {
        const std::size_t moved = std::min(reply.data.size(), kBlockSize);
        wire::PutLe32(buffer, kOutBufferSize, static_cast<std::uint32_t>(moved));
        std::copy_n(reply.data.begin(), moved, buffer.begin() + kOutData);
    }
    return IoResult::Success(static_cast<DWORD>(buffer.size()));
}

}  // namespace

IoResult ScsiDiskMiniport::Miniport(ScsiPort& port, const MiniportRequest& request) {
    if (!miniport::SignatureIs(request, "SCSIDISK")) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const RequestCommand& c) { return c.controlCode == request.controlCode; });
    if (known == std::end(kCommands)) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    return miniport::InSystemBuffer(request,
                                    [&](std::span<std::uint8_t> buffer) { return Answer(port, *known, buffer); });
}

}  // namespace sim
