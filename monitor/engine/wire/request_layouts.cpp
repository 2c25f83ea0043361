/*
 * Fills zeroed, fixed-size byte arrays with the three ATA request kinds: SMART's SENDCMDINPARAMS,
 * ATA_PASS_THROUGH_EX and SCSI_PASS_THROUGH. Each field is written little-endian at an offset
 * computed by the layout structs. PutRegisters puts the eight register bytes in IDEREGS order, and
 * both the SMART path and the ATA pass-through path use it. The pass-through builders clamp
 * lengths to their data areas and write each area's offset from the buffer's start, so header and
 * data travel as one buffer.
 */
#include "engine/wire/request_layouts.h"

#include <algorithm>

namespace oculon {
namespace {

// Writes eight bytes starting at offset, the last a zero reserved byte. Span indexing is
// unchecked, so offset + 8 must lie inside buffer, as it does at irDriveRegs (4) and at
// CurrentTaskFile (32 on the 32-bit build).
void PutRegisters(std::span<std::uint8_t> buffer, std::size_t offset, const AtaRegisters& registers) {
    using layout::IdeRegs;
    buffer[offset + IdeRegs::bFeaturesReg] = registers.features;
    buffer[offset + IdeRegs::bSectorCountReg] = registers.sectorCount;
    buffer[offset + IdeRegs::bSectorNumberReg] = registers.sectorNumber;
    buffer[offset + IdeRegs::bCylLowReg] = registers.cylinderLow;
    buffer[offset + IdeRegs::bCylHighReg] = registers.cylinderHigh;
    buffer[offset + IdeRegs::bDriveHeadReg] = registers.deviceHead;
    buffer[offset + IdeRegs::bCommandReg] = registers.command;
    buffer[offset + IdeRegs::bReserved] = 0;
}

}  // namespace

SendCmdInParamsBytes BuildSendCmdInParams(DWORD bufferSize, const AtaRegisters& registers) {
    // Value-initialised, so bDriveNumber, the reserved fields and the one-byte bBuffer all stay
    // zero.
    SendCmdInParamsBytes in{};
    PutLe32(in, layout::SendCmdInParams::cBufferSize, bufferSize);
    PutRegisters(in, layout::SendCmdInParams::irDriveRegs, registers);
    return in;
}

AtaPassThroughBytes BuildAtaPassThrough(const AtaRegisters& taskFile, DWORD dataSize) {
    using layout::AtaPassThroughEx;
    using layout::AtaPassThroughRequest;
    AtaPassThroughBytes request{};
    // Direction follows the caller's request; the clamp below never turns a nonzero size into
    // zero.
    const bool dataIn = dataSize != 0;
    // A request for 1024 bytes becomes 512, the data area's capacity.
    dataSize = std::min<DWORD>(dataSize, AtaPassThroughRequest::dataCapacity);
    PutLe16(request, AtaPassThroughEx::Length, AtaPassThroughEx::size);
    PutLe16(request, AtaPassThroughEx::AtaFlags, dataIn ? ATA_FLAGS_DATA_IN : 0);
    PutLe32(request, AtaPassThroughEx::DataTransferLength, dataSize);
    PutLe32(request, AtaPassThroughEx::TimeOutValue, kPassThroughTimeOutSeconds);
    // This is an offset from the buffer's start, not a pointer. On the 32-bit build it is 44,
    // because the header's 40 bytes and a 4-byte filler come before the data.
    PutUlongPtr(request, AtaPassThroughEx::DataBufferOffset, AtaPassThroughRequest::data);
    // The task file has the order of IDEREGS.
    PutRegisters(request, AtaPassThroughEx::CurrentTaskFile, taskFile);
    if (dataIn) request[AtaPassThroughRequest::data] = 0xCF;
    return request;
}

ScsiPassThroughBytes BuildScsiPassThrough(std::span<const std::uint8_t> cdb, DWORD dataTransferLength) {
    using layout::ScsiPassThrough;
    using layout::ScsiPassThroughRequest;
    ScsiPassThroughBytes request{};
    // A 20-byte block is cut to its first 16 bytes; an empty one gives CdbLength 0.
    const std::size_t cdbLength = std::min(cdb.size(), ScsiPassThrough::CdbCapacity);
    PutLe16(request, ScsiPassThrough::Length, ScsiPassThrough::size);
    request[ScsiPassThrough::CdbLength] = static_cast<std::uint8_t>(cdbLength);
    // Asks for 24 bytes of sense, which fit in the 32-byte sense area.
    request[ScsiPassThrough::SenseInfoLength] = 24;
    request[ScsiPassThrough::DataIn] = SCSI_IOCTL_DATA_IN;
    PutLe32(request, ScsiPassThrough::DataTransferLength,
            std::min<DWORD>(dataTransferLength, ScsiPassThroughRequest::dataCapacity));
    PutLe32(request, ScsiPassThrough::TimeOutValue, kPassThroughTimeOutSeconds);
    // On the 32-bit build data sits at 80 and sense at 48, both measured from the buffer's start.
    PutUlongPtr(request, ScsiPassThrough::DataBufferOffset, ScsiPassThroughRequest::data);
    PutLe32(request, ScsiPassThrough::SenseInfoOffset, ScsiPassThroughRequest::sense);
    // Cdb bytes past cdbLength stay zero from the value-initialised array.
    std::copy_n(cdb.begin(), cdbLength, request.begin() + ScsiPassThrough::Cdb);
    return request;
}

}  // namespace oculon
