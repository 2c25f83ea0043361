// Windows builds only: the engine's layouts of the drive data must match what the SDK
// declares. The engine's headers come first; <windows.h> defines some of their names as macros.
#include "engine/drive_record.h"
#include "engine/wire/miniport_layouts.h"
#include "engine/wire/request_layouts.h"

// Taken before <windows.h>, which defines these names as macros.
namespace engine {
// These are captured under their oculon names before the SDK headers turn those names into macros.
// The engine:: copies are what the assertions below compare.
constexpr oculon::DWORD kScsiPassThrough = oculon::IOCTL_SCSI_PASS_THROUGH;
constexpr oculon::DWORD kAtaPassThrough = oculon::IOCTL_ATA_PASS_THROUGH;
constexpr oculon::DWORD kSmartSendDriveCommand = oculon::SMART_SEND_DRIVE_COMMAND;
constexpr oculon::DWORD kSmartRcvDriveData = oculon::SMART_RCV_DRIVE_DATA;
constexpr oculon::DWORD kAtaFlagsDataIn = oculon::ATA_FLAGS_DATA_IN;
// Kept as unsigned, so the one-byte oculon constant and the SDK macro compare as plain integers.
constexpr unsigned kScsiIoctlDataIn = oculon::SCSI_IOCTL_DATA_IN;
constexpr oculon::DWORD kScsiMiniport = oculon::IOCTL_SCSI_MINIPORT;
}  // namespace engine

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>

namespace {

using oculon::ATA_SMART_INFO;
using oculon::SMART_ATTRIBUTE;
using oculon::SMART_THRESHOLD;

// The SDK has no type for one attribute or threshold entry, only the block sizes: the 30
// entries of 12 bytes after the 2-byte revision must fit the blocks it declares, and the
// record's blocks must be exactly those.
constexpr std::size_t kRevisionBytes = 2;
// With 30 entries of 12 bytes this is 2 + 360 = 362 bytes, which must stay strictly below the
// SDK's attribute block size.
static_assert(kRevisionBytes + oculon::kMaxAttributes * sizeof(SMART_ATTRIBUTE) < READ_ATTRIBUTE_BUFFER_SIZE);
// The same bound applies to the threshold table against the threshold block.
static_assert(kRevisionBytes + oculon::kMaxAttributes * sizeof(SMART_THRESHOLD) < READ_THRESHOLD_BUFFER_SIZE);
// The record's raw blocks must have exactly the SDK block sizes, so a whole returned block fits.
static_assert(sizeof(ATA_SMART_INFO{}.SmartReadData) == READ_ATTRIBUTE_BUFFER_SIZE);
static_assert(sizeof(ATA_SMART_INFO{}.SmartReadThreshold) == READ_THRESHOLD_BUFFER_SIZE);
// This is only a lower bound: the record's identify area may be larger than the SDK's identify
// buffer.
static_assert(sizeof(ATA_SMART_INFO{}.IdentifyDevice) >= IDENTIFY_BUFFER_SIZE);
// The record's attribute array is 30 × 12 = 360 bytes.
static_assert(sizeof(ATA_SMART_INFO{}.Attribute) == oculon::kMaxAttributes * 12);

// The requests of the ATA transports.
namespace layout = oculon::layout;

// A mismatch in any control code or direction flag stops the Windows build.
static_assert(engine::kScsiPassThrough == IOCTL_SCSI_PASS_THROUGH);
static_assert(engine::kAtaPassThrough == IOCTL_ATA_PASS_THROUGH);
static_assert(engine::kSmartSendDriveCommand == SMART_SEND_DRIVE_COMMAND);
static_assert(engine::kSmartRcvDriveData == SMART_RCV_DRIVE_DATA);
static_assert(engine::kAtaFlagsDataIn == ATA_FLAGS_DATA_IN);
static_assert(engine::kScsiIoctlDataIn == SCSI_IOCTL_DATA_IN);
// The SMART command and feature values must match the SDK's register constants.
static_assert(oculon::kAtaIdentifyDevice == ID_CMD && oculon::kAtaSmart == SMART_CMD);
static_assert(oculon::kSmartReadData == READ_ATTRIBUTES && oculon::kSmartReadThresholds == READ_THRESHOLDS);
static_assert(oculon::kSmartEnableOperations == ENABLE_SMART);
// Both cylinder register values of a SMART command are checked together.
static_assert(oculon::kSmartCylinderLow == SMART_CYL_LOW && oculon::kSmartCylinderHigh == SMART_CYL_HI);

// Every IDEREGS byte is checked, since PutRegisters writes all eight at these offsets.
static_assert(sizeof(IDEREGS) == layout::IdeRegs::size);
static_assert(offsetof(IDEREGS, bFeaturesReg) == layout::IdeRegs::bFeaturesReg);
static_assert(offsetof(IDEREGS, bSectorCountReg) == layout::IdeRegs::bSectorCountReg);
static_assert(offsetof(IDEREGS, bSectorNumberReg) == layout::IdeRegs::bSectorNumberReg);
static_assert(offsetof(IDEREGS, bCylLowReg) == layout::IdeRegs::bCylLowReg);
static_assert(offsetof(IDEREGS, bCylHighReg) == layout::IdeRegs::bCylHighReg);
static_assert(offsetof(IDEREGS, bDriveHeadReg) == layout::IdeRegs::bDriveHeadReg);
static_assert(offsetof(IDEREGS, bCommandReg) == layout::IdeRegs::bCommandReg);
static_assert(offsetof(IDEREGS, bReserved) == layout::IdeRegs::bReserved);

// The size is 33 only because the SDK packs SENDCMDINPARAMS to single bytes, with its one-byte
// bBuffer at 32.
static_assert(sizeof(SENDCMDINPARAMS) == layout::SendCmdInParams::size);
static_assert(offsetof(SENDCMDINPARAMS, cBufferSize) == layout::SendCmdInParams::cBufferSize);
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == layout::SendCmdInParams::irDriveRegs);
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == layout::SendCmdInParams::bDriveNumber);
static_assert(offsetof(SENDCMDINPARAMS, bReserved) == layout::SendCmdInParams::bReserved);
static_assert(offsetof(SENDCMDINPARAMS, dwReserved) == layout::SendCmdInParams::dwReserved);
static_assert(offsetof(SENDCMDINPARAMS, bBuffer) == layout::SendCmdInParams::bBuffer);

// DRIVERSTATUS must be 12 bytes, which, with the 4-byte cBufferSize, puts the returned data at
// bBuffer, offset 16.
static_assert(sizeof(DRIVERSTATUS) == layout::DriverStatus::size);
static_assert(offsetof(DRIVERSTATUS, bDriverError) == layout::DriverStatus::bDriverError);
static_assert(offsetof(DRIVERSTATUS, bIDEError) == layout::DriverStatus::bIDEError);
static_assert(offsetof(DRIVERSTATUS, dwReserved) == layout::DriverStatus::dwReserved);
static_assert(offsetof(SENDCMDOUTPARAMS, cBufferSize) == layout::SendCmdOutParams::cBufferSize);
static_assert(offsetof(SENDCMDOUTPARAMS, DriverStatus) == layout::SendCmdOutParams::DriverStatus);
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == layout::SendCmdOutParams::bBuffer);

// The size includes trailing alignment: 40 on the 32-bit build and 48 when kUlongPtrSize is 8,
// because the pointer-sized field moves every later field.
static_assert(sizeof(ATA_PASS_THROUGH_EX) == layout::AtaPassThroughEx::size);
static_assert(offsetof(ATA_PASS_THROUGH_EX, Length) == layout::AtaPassThroughEx::Length);
static_assert(offsetof(ATA_PASS_THROUGH_EX, AtaFlags) == layout::AtaPassThroughEx::AtaFlags);
static_assert(offsetof(ATA_PASS_THROUGH_EX, PathId) == layout::AtaPassThroughEx::PathId);
static_assert(offsetof(ATA_PASS_THROUGH_EX, TargetId) == layout::AtaPassThroughEx::TargetId);
static_assert(offsetof(ATA_PASS_THROUGH_EX, Lun) == layout::AtaPassThroughEx::Lun);
static_assert(offsetof(ATA_PASS_THROUGH_EX, ReservedAsUchar) == layout::AtaPassThroughEx::ReservedAsUchar);
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataTransferLength) == layout::AtaPassThroughEx::DataTransferLength);
static_assert(offsetof(ATA_PASS_THROUGH_EX, TimeOutValue) == layout::AtaPassThroughEx::TimeOutValue);
static_assert(offsetof(ATA_PASS_THROUGH_EX, ReservedAsUlong) == layout::AtaPassThroughEx::ReservedAsUlong);
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset) == layout::AtaPassThroughEx::DataBufferOffset);
// The field must be as wide as kUlongPtrSize so that PutUlongPtr fills it exactly, neither short
// nor spilling into the task files.
static_assert(sizeof(ATA_PASS_THROUGH_EX{}.DataBufferOffset) == layout::kUlongPtrSize);
static_assert(offsetof(ATA_PASS_THROUGH_EX, PreviousTaskFile) == layout::AtaPassThroughEx::PreviousTaskFile);
// On the 32-bit build the two task files sit at 24 and 32, right after the 4-byte DataBufferOffset
// at 20.
static_assert(offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile) == layout::AtaPassThroughEx::CurrentTaskFile);

// On the 32-bit build SCSI_PASS_THROUGH is 44 bytes, with its 16 Cdb bytes starting at 28; with
// 8-byte pointers it is 56.
static_assert(sizeof(SCSI_PASS_THROUGH) == layout::ScsiPassThrough::size);
static_assert(offsetof(SCSI_PASS_THROUGH, Length) == layout::ScsiPassThrough::Length);
static_assert(offsetof(SCSI_PASS_THROUGH, ScsiStatus) == layout::ScsiPassThrough::ScsiStatus);
static_assert(offsetof(SCSI_PASS_THROUGH, PathId) == layout::ScsiPassThrough::PathId);
static_assert(offsetof(SCSI_PASS_THROUGH, TargetId) == layout::ScsiPassThrough::TargetId);
static_assert(offsetof(SCSI_PASS_THROUGH, Lun) == layout::ScsiPassThrough::Lun);
static_assert(offsetof(SCSI_PASS_THROUGH, CdbLength) == layout::ScsiPassThrough::CdbLength);
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoLength) == layout::ScsiPassThrough::SenseInfoLength);
static_assert(offsetof(SCSI_PASS_THROUGH, DataIn) == layout::ScsiPassThrough::DataIn);
// DataIn is one byte at offset 8, so this 4-byte field aligns up to 12, leaving three padding
// bytes.
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == layout::ScsiPassThrough::DataTransferLength);
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == layout::ScsiPassThrough::TimeOutValue);
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == layout::ScsiPassThrough::DataBufferOffset);
static_assert(sizeof(SCSI_PASS_THROUGH{}.DataBufferOffset) == layout::kUlongPtrSize);
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == layout::ScsiPassThrough::SenseInfoOffset);
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == layout::ScsiPassThrough::Cdb);
// Sixteen bytes, the same limit BuildScsiPassThrough clamps a command block to.
static_assert(sizeof(SCSI_PASS_THROUGH{}.Cdb) == layout::ScsiPassThrough::CdbCapacity);

// The miniport requests.
static_assert(engine::kScsiMiniport == IOCTL_SCSI_MINIPORT);
// The miniport header is checked field by field, and its signature length is tied to the element
// count of oculon::SrbSignature.
static_assert(sizeof(SRB_IO_CONTROL) == layout::SrbIoControl::size);
static_assert(offsetof(SRB_IO_CONTROL, HeaderLength) == layout::SrbIoControl::HeaderLength);
static_assert(offsetof(SRB_IO_CONTROL, Signature) == layout::SrbIoControl::Signature);
static_assert(sizeof(SRB_IO_CONTROL{}.Signature) == std::tuple_size_v<oculon::SrbSignature>);
static_assert(offsetof(SRB_IO_CONTROL, Timeout) == layout::SrbIoControl::Timeout);
static_assert(offsetof(SRB_IO_CONTROL, ControlCode) == layout::SrbIoControl::ControlCode);
static_assert(offsetof(SRB_IO_CONTROL, ReturnCode) == layout::SrbIoControl::ReturnCode);
static_assert(offsetof(SRB_IO_CONTROL, Length) == layout::SrbIoControl::Length);
// The "SCSIDISK" block announces a SENDCMDOUTPARAMS and 512 bytes of data after its header.
static_assert(layout::ScsiDiskRequest::length == sizeof(SENDCMDOUTPARAMS) + READ_ATTRIBUTE_BUFFER_SIZE);
// SRB_IO_CONTROL's 28 bytes plus SENDCMDINPARAMS's 33, less the one-byte bBuffer placeholder, give
// 60 input bytes.
static_assert(layout::ScsiDiskRequest::inputSize == sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDINPARAMS) - 1);

}  // namespace
