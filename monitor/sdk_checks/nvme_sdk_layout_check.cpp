// Windows builds only: the NVMe wire family must match what the SDK declares of it. The
// Intel miniport and RST requests and the bridges' blocks are vendor layouts the SDK lacks.
#include "engine/wire/nvme_layouts.h"
#include "platform/storage_ioctl.h"

// Taken before <windows.h>, which defines these names as macros.
namespace engine {
// These copies are read while the oculon names are still plain identifiers. After the includes, a
// qualified use such as oculon::IOCTL_SCSI_GET_ADDRESS would expand the macro inside the qualifier
// and fail to compile.
constexpr oculon::DWORD kScsiGetAddress = oculon::IOCTL_SCSI_GET_ADDRESS;
constexpr oculon::DWORD kQueryProperty = platform::IOCTL_STORAGE_QUERY_PROPERTY;
constexpr oculon::DWORD kScsiIoctlDataOut = oculon::SCSI_IOCTL_DATA_OUT;
}  // namespace engine

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <nvme.h>

#include <cstddef>

namespace {

namespace layout = oculon::layout;

// Each engine value must equal the SDK macro, so a wrong control code stops the Windows build
// instead of reaching a driver.
static_assert(engine::kScsiGetAddress == IOCTL_SCSI_GET_ADDRESS);
static_assert(engine::kQueryProperty == IOCTL_STORAGE_QUERY_PROPERTY);
static_assert(engine::kScsiIoctlDataOut == SCSI_IOCTL_DATA_OUT);
// These names are compared after the includes, the oculon enumerator on the left and the SDK's on
// the right.
static_assert(oculon::StorageAdapterProtocolSpecificProperty == StorageAdapterProtocolSpecificProperty);
static_assert(oculon::ProtocolTypeNvme == ProtocolTypeNvme);
static_assert(oculon::NVMeDataTypeIdentify == NVMeDataTypeIdentify);
static_assert(oculon::NVMeDataTypeLogPage == NVMeDataTypeLogPage);
static_assert(oculon::kNvmeOpcodeIdentify == NVME_ADMIN_COMMAND_IDENTIFY);
static_assert(oculon::kNvmeOpcodeGetLogPage == NVME_ADMIN_COMMAND_GET_LOG_PAGE);
static_assert(oculon::kNvmeAllNamespaces == NVME_NAMESPACE_ALL);
// Only the low byte of the engine's cdw10 is compared with the health page id; the mask keeps any
// higher bits out of the check.
static_assert((oculon::kGetHealthLog.cdw10 & 0xFF) == NVME_LOG_PAGE_HEALTH_INFO);
// Here the whole cdw10 must equal the controller CNS value, so any other bit set in it fails the
// check.
static_assert(oculon::kIdentifyController.cdw10 == NVME_IDENTIFY_CNS_CONTROLLER);

// Each layout member must carry the SDK field's exact name, and #field turns that name into the
// assertion message.
#define SAME_PROTOCOL_FIELD(field) \
    static_assert(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, field) == layout::StorageProtocolSpecificData::field, #field)
// The size check also covers trailing padding, which the field offsets cannot show.
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == layout::StorageProtocolSpecificData::size);
SAME_PROTOCOL_FIELD(ProtocolType);
SAME_PROTOCOL_FIELD(DataType);
SAME_PROTOCOL_FIELD(ProtocolDataRequestValue);
SAME_PROTOCOL_FIELD(ProtocolDataRequestSubValue);
SAME_PROTOCOL_FIELD(ProtocolDataOffset);
SAME_PROTOCOL_FIELD(ProtocolDataLength);
SAME_PROTOCOL_FIELD(FixedProtocolReturnData);
SAME_PROTOCOL_FIELD(ProtocolDataRequestSubValue2);
SAME_PROTOCOL_FIELD(ProtocolDataRequestSubValue3);
SAME_PROTOCOL_FIELD(ProtocolDataRequestSubValue4);
static_assert(sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) == layout::StorageProtocolDataDescriptor::size);
// With the size check, these three offsets fix where the descriptor's protocol-specific data
// begins.
static_assert(offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Version) == layout::StorageProtocolDataDescriptor::Version);
static_assert(offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, Size) == layout::StorageProtocolDataDescriptor::Size);
static_assert(offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData) ==
              layout::StorageProtocolDataDescriptor::ProtocolSpecificData);

static_assert(sizeof(SCSI_ADDRESS) == layout::ScsiAddress::size);
static_assert(offsetof(SCSI_ADDRESS, Length) == layout::ScsiAddress::Length);
static_assert(offsetof(SCSI_ADDRESS, PortNumber) == layout::ScsiAddress::PortNumber);
static_assert(offsetof(SCSI_ADDRESS, PathId) == layout::ScsiAddress::PathId);
static_assert(offsetof(SCSI_ADDRESS, TargetId) == layout::ScsiAddress::TargetId);
static_assert(offsetof(SCSI_ADDRESS, Lun) == layout::ScsiAddress::Lun);

// Only the size and the NSID and CDW10 offsets are compared here; CDW10 is reached through the
// SDK's u.GENERAL union member.
static_assert(sizeof(NVME_COMMAND) == layout::NvmeCommand::size);
static_assert(offsetof(NVME_COMMAND, NSID) == layout::NvmeCommand::namespaceId);
static_assert(offsetof(NVME_COMMAND, u.GENERAL.CDW10) == layout::NvmeCommand::cdw10);

// Controller and namespace identify data share one size constant, kNvmeIdentifySize.
static_assert(sizeof(NVME_IDENTIFY_CONTROLLER_DATA) == oculon::kNvmeIdentifySize);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, SN) == layout::NvmeIdentifyController::serialNumber);
// sizeof on a value-initialised temporary gives the array member's length without an object, since
// the operand is never evaluated.
static_assert(sizeof(NVME_IDENTIFY_CONTROLLER_DATA{}.SN) == layout::NvmeIdentifyController::serialNumberSize);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, MN) == layout::NvmeIdentifyController::modelNumber);
static_assert(sizeof(NVME_IDENTIFY_CONTROLLER_DATA{}.MN) == layout::NvmeIdentifyController::modelNumberSize);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, FR) == layout::NvmeIdentifyController::firmwareRevision);
static_assert(sizeof(NVME_IDENTIFY_CONTROLLER_DATA{}.FR) == layout::NvmeIdentifyController::firmwareRevisionSize);
// VER: tertiary, minor, then the 16-bit major number.
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, VER) + 1 == layout::NvmeIdentifyController::versionMinor);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, VER) + 2 == layout::NvmeIdentifyController::versionMajor);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, ONCS) == layout::NvmeIdentifyController::optionalNvmCommandSupport);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, VWC) == layout::NvmeIdentifyController::volatileWriteCache);

static_assert(sizeof(NVME_IDENTIFY_NAMESPACE_DATA) == oculon::kNvmeIdentifySize);
// layout::NvmeIdentifyNamespace::size is an offset here, that of NSZE. The structure's byte count
// is the kNvmeIdentifySize checked above.
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, NSZE) == layout::NvmeIdentifyNamespace::size);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, FLBAS) == layout::NvmeIdentifyNamespace::formattedLbaSize);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, LBAF) == layout::NvmeIdentifyNamespace::lbaFormats);
// Together these place entry i's LBADS byte at lbaFormats + i * lbaFormatSize +
// lbaDataSizeInFormat.
static_assert(sizeof(NVME_LBA_FORMAT) == layout::NvmeIdentifyNamespace::lbaFormatSize);
static_assert(offsetof(NVME_LBA_FORMAT, LBADS) == layout::NvmeIdentifyNamespace::lbaDataSizeInFormat);

// The macro takes both names because the SDK's names differ from the engine's, as PowerCycle does
// from powerCycles.
#define SAME_LOG_FIELD(sdk, ours) static_assert(offsetof(NVME_HEALTH_INFO_LOG, sdk) == layout::NvmeHealthLog::ours, #sdk)
// Fixes the log's total length, which the per-field offsets below do not.
static_assert(sizeof(NVME_HEALTH_INFO_LOG) == oculon::kNvmeHealthLogSize);
SAME_LOG_FIELD(CriticalWarning, criticalWarning);
SAME_LOG_FIELD(Temperature, compositeTemperature);
SAME_LOG_FIELD(AvailableSpare, availableSpare);
SAME_LOG_FIELD(AvailableSpareThreshold, availableSpareThreshold);
SAME_LOG_FIELD(PercentageUsed, percentageUsed);
SAME_LOG_FIELD(DataUnitRead, dataUnitsRead);
SAME_LOG_FIELD(DataUnitWritten, dataUnitsWritten);
SAME_LOG_FIELD(HostReadCommands, hostReadCommands);
SAME_LOG_FIELD(HostWrittenCommands, hostWriteCommands);
SAME_LOG_FIELD(ControllerBusyTime, controllerBusyTime);
SAME_LOG_FIELD(PowerCycle, powerCycles);
SAME_LOG_FIELD(PowerOnHours, powerOnHours);
SAME_LOG_FIELD(UnsafeShutdowns, unsafeShutdowns);
SAME_LOG_FIELD(MediaErrors, mediaErrors);
SAME_LOG_FIELD(ErrorInfoLogEntryCount, errorLogEntries);

}  // namespace
