// The device requests of the ATA transports, built as bytes at the offsets of the Windows
// structures. The shipped programs are 32-bit, and the host build sends exactly what they
// send; only the x86_64 build run under Wine widens the pointer-sized fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/wire/ata_command.h"
#include "engine/wire/little_endian.h"
#include "platform/types.h"

namespace oculon {

using platform::DWORD;

// Control codes.
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH = 0x4D004;
inline constexpr DWORD IOCTL_ATA_PASS_THROUGH = 0x4D02C;
inline constexpr DWORD SMART_SEND_DRIVE_COMMAND = 0x7C084;
inline constexpr DWORD SMART_RCV_DRIVE_DATA = 0x7C088;

inline constexpr std::size_t kAtaBlockSize = 512;

namespace layout {

inline constexpr std::size_t kUlongPtrSize = platform::kUlongPtrSize;

constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// IDEREGS, the eight ATA registers of a SMART request.
struct IdeRegs {
    static constexpr std::size_t bFeaturesReg = 0;
    static constexpr std::size_t bSectorCountReg = 1;
    static constexpr std::size_t bSectorNumberReg = 2;
    static constexpr std::size_t bCylLowReg = 3;
    static constexpr std::size_t bCylHighReg = 4;
    static constexpr std::size_t bDriveHeadReg = 5;
    static constexpr std::size_t bCommandReg = 6;
    static constexpr std::size_t bReserved = 7;
    static constexpr std::size_t size = 8;
};

// SENDCMDINPARAMS, byte-packed as the SDK declares it, with its one-byte bBuffer.
struct SendCmdInParams {
    static constexpr std::size_t cBufferSize = 0;
    static constexpr std::size_t irDriveRegs = cBufferSize + 4;
    static constexpr std::size_t bDriveNumber = irDriveRegs + IdeRegs::size;
    static constexpr std::size_t bReserved = bDriveNumber + 1;
    static constexpr std::size_t dwReserved = bReserved + 3;
    static constexpr std::size_t bBuffer = dwReserved + 4 * 4;
    static constexpr std::size_t size = bBuffer + 1;
};
static_assert(SendCmdInParams::irDriveRegs == 4 && SendCmdInParams::bDriveNumber == 12);
static_assert(SendCmdInParams::dwReserved == 16 && SendCmdInParams::bBuffer == 32);
static_assert(SendCmdInParams::size == 33);

// DRIVERSTATUS and SENDCMDOUTPARAMS, byte-packed; the data follows the header.
struct DriverStatus {
    static constexpr std::size_t bDriverError = 0;
    static constexpr std::size_t bIDEError = 1;
    static constexpr std::size_t bReserved = 2;
    static constexpr std::size_t dwReserved = 4;
    static constexpr std::size_t size = dwReserved + 2 * 4;
};
struct SendCmdOutParams {
    static constexpr std::size_t cBufferSize = 0;
    static constexpr std::size_t DriverStatus = cBufferSize + 4;
    static constexpr std::size_t bBuffer = DriverStatus + layout::DriverStatus::size;
};
static_assert(DriverStatus::size == 12 && SendCmdOutParams::bBuffer == 16);

// ATA_PASS_THROUGH_EX, with natural alignment.
struct AtaPassThroughEx {
    static constexpr std::size_t Length = 0;
    static constexpr std::size_t AtaFlags = 2;
    static constexpr std::size_t PathId = 4;
    static constexpr std::size_t TargetId = 5;
    static constexpr std::size_t Lun = 6;
    static constexpr std::size_t ReservedAsUchar = 7;
    static constexpr std::size_t DataTransferLength = 8;
    static constexpr std::size_t TimeOutValue = 12;
    static constexpr std::size_t ReservedAsUlong = 16;
    static constexpr std::size_t DataBufferOffset = AlignUp(ReservedAsUlong + 4, kUlongPtrSize);
    static constexpr std::size_t PreviousTaskFile = DataBufferOffset + kUlongPtrSize;
    static constexpr std::size_t CurrentTaskFile = PreviousTaskFile + 8;
    static constexpr std::size_t size = AlignUp(CurrentTaskFile + 8, kUlongPtrSize);
};

// SCSI_PASS_THROUGH, with natural alignment.
struct ScsiPassThrough {
    static constexpr std::size_t Length = 0;
    static constexpr std::size_t ScsiStatus = 2;
    static constexpr std::size_t PathId = 3;
    static constexpr std::size_t TargetId = 4;
    static constexpr std::size_t Lun = 5;
    static constexpr std::size_t CdbLength = 6;
    static constexpr std::size_t SenseInfoLength = 7;
    static constexpr std::size_t DataIn = 8;
    static constexpr std::size_t DataTransferLength = AlignUp(DataIn + 1, 4);
    static constexpr std::size_t TimeOutValue = DataTransferLength + 4;
    static constexpr std::size_t DataBufferOffset = AlignUp(TimeOutValue + 4, kUlongPtrSize);
    static constexpr std::size_t SenseInfoOffset = DataBufferOffset + kUlongPtrSize;
    static constexpr std::size_t Cdb = SenseInfoOffset + 4;
    static constexpr std::size_t CdbCapacity = 16;
    static constexpr std::size_t size = AlignUp(Cdb + CdbCapacity, kUlongPtrSize);
};

// The offsets of the shipped 32-bit programs, checked wherever they are sent.
inline constexpr bool kShippedWidth = kUlongPtrSize == 4;
static_assert(!kShippedWidth || (AtaPassThroughEx::DataBufferOffset == 20 && AtaPassThroughEx::CurrentTaskFile == 32));
static_assert(!kShippedWidth || AtaPassThroughEx::size == 40);
static_assert(!kShippedWidth || (ScsiPassThrough::DataTransferLength == 12 && ScsiPassThrough::DataBufferOffset == 20));
static_assert(!kShippedWidth || (ScsiPassThrough::SenseInfoOffset == 24 && ScsiPassThrough::Cdb == 28));
static_assert(!kShippedWidth || ScsiPassThrough::size == 44);

// The one buffer of an ATA pass-through request: the header, a 32-bit filler, the data area.
struct AtaPassThroughRequest {
    static constexpr std::size_t data = AtaPassThroughEx::size + 4;
    static constexpr std::size_t dataCapacity = kAtaBlockSize;
    static constexpr std::size_t size = data + dataCapacity;
};

// The buffer of a SCSI pass-through request: the header, a 32-bit filler, the sense buffer
// and the data buffer.
struct ScsiPassThroughRequest {
    static constexpr std::size_t sense = ScsiPassThrough::size + 4;
    static constexpr std::size_t senseCapacity = 32;
    static constexpr std::size_t data = sense + senseCapacity;
    static constexpr std::size_t dataCapacity = 4096;
    static constexpr std::size_t size = data + dataCapacity;
};

static_assert(!kShippedWidth || (AtaPassThroughRequest::data == 44 && AtaPassThroughRequest::size == 556));
static_assert(!kShippedWidth || (ScsiPassThroughRequest::sense == 48 && ScsiPassThroughRequest::data == 80));
static_assert(!kShippedWidth || ScsiPassThroughRequest::size == 4176);

}  // namespace layout

// A ULONG_PTR field, as wide as the target's pointers.
inline void PutUlongPtr(std::span<std::uint8_t> buffer, std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < layout::kUlongPtrSize; ++i) {
        buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline constexpr DWORD ATA_FLAGS_DATA_IN = 2;
inline constexpr std::uint8_t SCSI_IOCTL_DATA_IN = 1;
// The drive's own time-out of a pass-through request, in seconds.
inline constexpr DWORD kPassThroughTimeOutSeconds = 2;

using SendCmdInParamsBytes = std::array<std::uint8_t, layout::SendCmdInParams::size>;
using AtaPassThroughBytes = std::array<std::uint8_t, layout::AtaPassThroughRequest::size>;
using ScsiPassThroughBytes = std::array<std::uint8_t, layout::ScsiPassThroughRequest::size>;

// SENDCMDINPARAMS for one command; the drive number stays 0 (the handle selects the drive).
SendCmdInParamsBytes BuildSendCmdInParams(DWORD bufferSize, const AtaRegisters& registers);

// An ATA pass-through request that moves dataSize bytes from the drive (none when 0). The
// data area starts with 0xCF when data is expected; the drive's data overwrites it.
// dataSize must not exceed the data area.
AtaPassThroughBytes BuildAtaPassThrough(const AtaRegisters& taskFile, DWORD dataSize);

// A SCSI pass-through request with a command block of at most 16 bytes that moves
// dataTransferLength bytes from the device.
ScsiPassThroughBytes BuildScsiPassThrough(std::span<const std::uint8_t> cdb, DWORD dataTransferLength);

}  // namespace oculon
