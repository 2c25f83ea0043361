/*
 * Writes the SRB_IO_CONTROL header that every miniport request starts with, and builds the
 * SCSIDISK and Silicon Image requests on top of it. Each builder fills a zeroed array, calls
 * PutSrbIoControl first, then sets its own fields, so any byte it leaves alone is sent as zero.
 */
#include "engine/wire/miniport_layouts.h"

#include <algorithm>

namespace oculon {
namespace {

// What each operation sends besides its registers: its control code and the data size it
// announces. IDENTIFY announces no data.
struct ScsiDiskCommand {
    AtaOperation operation;
    DWORD controlCode;
    DWORD bufferSize;
};

constexpr ScsiDiskCommand kScsiDiskCommands[] = {
    {AtaOperation::IdentifyDevice, kScsiDiskIdentify, 0},
    {AtaOperation::SmartReadData, kScsiDiskReadSmartAttributes, kAtaBlockSize},
    {AtaOperation::SmartReadThresholds, kScsiDiskReadSmartThresholds, kAtaBlockSize},
    {AtaOperation::SmartEnableOperations, kScsiDiskEnableSmart, kAtaBlockSize},
};

}  // namespace

void PutSrbIoControl(std::span<std::uint8_t> request, const SrbSignature& signature, DWORD timeOutSeconds,
                     DWORD controlCode, DWORD returnCode, DWORD length) {
    using layout::SrbIoControl;
    // The header length is always 28, while Length holds only the part after the header.
    PutLe32(request, SrbIoControl::HeaderLength, SrbIoControl::size);
    std::copy(signature.begin(), signature.end(), request.begin() + SrbIoControl::Signature);
    PutLe32(request, SrbIoControl::Timeout, timeOutSeconds);
    PutLe32(request, SrbIoControl::ControlCode, controlCode);
    PutLe32(request, SrbIoControl::ReturnCode, returnCode);
    PutLe32(request, SrbIoControl::Length, length);
}

ScsiDiskBytes BuildScsiDiskRequest(AtaOperation operation, std::uint8_t targetId) {
    using layout::ScsiDiskRequest;
    // The search starts at the IDENTIFY entry and the loop has no break. An operation missing from
    // the table therefore builds an IDENTIFY request, and if an operation were listed twice, its
    // last entry would win.
    const ScsiDiskCommand* command = &kScsiDiskCommands[0];
    for (const ScsiDiskCommand& candidate : kScsiDiskCommands) {
        if (candidate.operation == operation) command = &candidate;
    }
    ScsiDiskBytes request{};
    PutSrbIoControl(request, kScsiDiskSignature, kScsiDiskTimeOutSeconds, command->controlCode, 0,
                    ScsiDiskRequest::length);
    // The registers address no drive: the target id goes in bDriveNumber.
    const SendCmdInParamsBytes params = BuildSendCmdInParams(command->bufferSize, RegistersOf(command->operation));
    // Only the parameters' first 32 bytes, up to bBuffer, are copied; they end at request offset
    // 60.
    std::copy_n(params.begin(), layout::SendCmdInParams::bBuffer, request.begin() + ScsiDiskRequest::params);
    // This is written after the copy, which would otherwise overwrite it with the parameters' own
    // byte 12.
    request[ScsiDiskRequest::bDriveNumber] = targetId;
    return request;
}

SiliconImageBytes BuildSiliconImageIdentify(std::uint16_t port) {
    using layout::SiliconImageRequest;
    SiliconImageBytes request{};
    // The return code is preset to FFFFFFFFh, and the length is 536: the request's 564 bytes less
    // the 28-byte header.
    PutSrbIoControl(request, kSiliconImageSignature, kSiliconImageTimeOutSeconds, kSiliconImageIdentify,
                    kSiliconImageReturnCode, SiliconImageRequest::length);
    PutLe16(request, SiliconImageRequest::port, port);
    PutLe16(request, SiliconImageRequest::one, 1);
    return request;
}

}  // namespace oculon
