// The SCSI miniport requests, sent with IOCTL_SCSI_MINIPORT to "\\.\ScsiN:": an SRB_IO_CONTROL
// header whose signature names the driver that is to answer, and that driver's own block after
// it. No field is pointer-sized, so every build sends the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/wire/ata_command.h"
#include "platform/types.h"
#include "engine/wire/request_layouts.h"

namespace oculon {

inline constexpr DWORD IOCTL_SCSI_MINIPORT = 0x4D008;

// The eight signature bytes of a header: the text, padded with zeros.
using SrbSignature = std::array<char, 8>;

template <std::size_t N>
constexpr SrbSignature MakeSrbSignature(const char (&text)[N]) {
    static_assert(N - 1 <= 8, "a signature has eight bytes");
    SrbSignature signature{};
    for (std::size_t i = 0; i + 1 < N; ++i) signature[i] = text[i];
    return signature;
}

// The "SCSIDISK" control codes: IOCTL_SCSI_MINIPORT_IDENTIFY and the SMART requests after it.
inline constexpr DWORD kScsiDiskIdentify = 0x1B0501;
inline constexpr DWORD kScsiDiskReadSmartAttributes = 0x1B0502;
inline constexpr DWORD kScsiDiskReadSmartThresholds = 0x1B0503;
inline constexpr DWORD kScsiDiskEnableSmart = 0x1B0504;
inline constexpr SrbSignature kScsiDiskSignature = MakeSrbSignature("SCSIDISK");
inline constexpr DWORD kScsiDiskTimeOutSeconds = 2;

inline constexpr DWORD kSiliconImageIdentify = 0x42008;
inline constexpr SrbSignature kSiliconImageSignature = MakeSrbSignature("CMD_IDE ");
inline constexpr DWORD kSiliconImageTimeOutSeconds = 5;
inline constexpr DWORD kSiliconImageReturnCode = 0xFFFFFFFFu;

namespace layout {

// SRB_IO_CONTROL.
struct SrbIoControl {
    static constexpr std::size_t HeaderLength = 0;
    static constexpr std::size_t Signature = 4;
    static constexpr std::size_t Timeout = Signature + 8;
    static constexpr std::size_t ControlCode = Timeout + 4;
    static constexpr std::size_t ReturnCode = ControlCode + 4;
    static constexpr std::size_t Length = ReturnCode + 4;
    static constexpr std::size_t size = Length + 4;
};
static_assert(SrbIoControl::Timeout == 12 && SrbIoControl::ControlCode == 16);
static_assert(SrbIoControl::ReturnCode == 20 && SrbIoControl::Length == 24 && SrbIoControl::size == 28);

// The "SCSIDISK" block: SENDCMDINPARAMS after the header going in, SENDCMDOUTPARAMS there
// coming back. Only the input up to bBuffer is sent; the length announces a SENDCMDOUTPARAMS
// (with its one-byte bBuffer) and 512 data bytes.
struct ScsiDiskRequest {
    static constexpr std::size_t params = SrbIoControl::size;
    static constexpr std::size_t bDriveNumber = params + SendCmdInParams::bDriveNumber;
    static constexpr std::size_t data = params + SendCmdOutParams::bBuffer;
    static constexpr std::size_t inputSize = params + SendCmdInParams::bBuffer;
    static constexpr std::size_t length = SendCmdOutParams::bBuffer + 1 + kAtaBlockSize;
    static constexpr std::size_t size = SrbIoControl::size + length;
};
static_assert(ScsiDiskRequest::bDriveNumber == 40 && ScsiDiskRequest::data == 44);
static_assert(ScsiDiskRequest::inputSize == 60 && ScsiDiskRequest::length == 529 && ScsiDiskRequest::size == 557);

// The Silicon Image identify block.
struct SiliconImageRequest {
    static constexpr std::size_t port = SrbIoControl::size;  // 16 bits
    static constexpr std::size_t one = port + 2;              // 16 bits, always 1
    static constexpr std::size_t data = one + 2 + 20;
    static constexpr std::size_t size = data + kAtaBlockSize;
    static constexpr std::size_t length = size - SrbIoControl::size;
};
static_assert(SiliconImageRequest::one == 30 && SiliconImageRequest::data == 52);
static_assert(SiliconImageRequest::size == 564 && SiliconImageRequest::length == 536);

}  // namespace layout

// The header of a miniport request whose own part is `length` bytes.
void PutSrbIoControl(std::span<std::uint8_t> request, const SrbSignature& signature, DWORD timeOutSeconds,
                     DWORD controlCode, DWORD returnCode, DWORD length);

using ScsiDiskBytes = std::array<std::uint8_t, layout::ScsiDiskRequest::size>;
using SiliconImageBytes = std::array<std::uint8_t, layout::SiliconImageRequest::size>;

// The "SCSIDISK" request of one operation for the drive with that SCSI target id.
ScsiDiskBytes BuildScsiDiskRequest(AtaOperation operation, std::uint8_t targetId);

// The Silicon Image IDENTIFY DEVICE request for the drive on that port of the controller.
SiliconImageBytes BuildSiliconImageIdentify(std::uint16_t port);

}  // namespace oculon
