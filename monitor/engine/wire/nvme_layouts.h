// The NVMe pass-through wire family: the NVMe admin commands the engine sends, the data they
// return as the engine reads it, and the requests that carry them to a drive (the storage
// protocol query, the Intel NVMe miniport, Intel RST, and the SCSI pass-through of the
// USB-NVMe bridges), as offsets of the 32-bit Windows layouts. Only the bridges' SCSI
// pass-through header is wider in a 64-bit build; everything else is the same in both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/storage_ioctl.h"
#include "platform/types.h"
#include "engine/wire/miniport_layouts.h"
#include "engine/wire/request_layouts.h"

namespace oculon {

using platform::DWORD;

inline constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x41018;
inline constexpr DWORD SCSI_IOCTL_DATA_OUT = 0;

inline constexpr std::size_t kNvmeIdentifySize = 4096;
inline constexpr std::size_t kNvmeHealthLogSize = 512;

// An NVMe admin command as the engine sends it: the fields it sets, all others zero.
struct NvmeAdminCommand {
    std::uint8_t opcode = 0;
    std::uint32_t namespaceId = 0;
    std::uint32_t cdw10 = 0;

    friend bool operator==(const NvmeAdminCommand&, const NvmeAdminCommand&) = default;
};

inline constexpr std::uint8_t kNvmeOpcodeGetLogPage = 0x02;
inline constexpr std::uint8_t kNvmeOpcodeIdentify = 0x06;
inline constexpr std::uint32_t kNvmeAllNamespaces = 0xFFFFFFFF;

inline constexpr NvmeAdminCommand kIdentifyController{kNvmeOpcodeIdentify, 0, 0x00000001};
inline constexpr NvmeAdminCommand kIdentifyNamespace1{kNvmeOpcodeIdentify, 1, 0x00000000};
// Log page 02h, 128 dwords (the count is zero-based).
inline constexpr NvmeAdminCommand kGetHealthLog{kNvmeOpcodeGetLogPage, kNvmeAllNamespaces, 0x007F0002};
// The form some Samsung drivers take: log page 02h with a dword count of 0.
inline constexpr NvmeAdminCommand kGetHealthLogShort{kNvmeOpcodeGetLogPage, kNvmeAllNamespaces, 0x00000002};

namespace layout {

// A submission queue entry (64 bytes): the fields of NvmeAdminCommand.
struct NvmeCommand {
    static constexpr std::size_t opcode = 0;
    static constexpr std::size_t namespaceId = 4;
    static constexpr std::size_t cdw10 = 40;
    static constexpr std::size_t size = 64;
};

// The Identify Controller data that the engine reads.
struct NvmeIdentifyController {
    static constexpr std::size_t serialNumber = 4;
    static constexpr std::size_t serialNumberSize = 20;
    static constexpr std::size_t modelNumber = 24;
    static constexpr std::size_t modelNumberSize = 40;
    static constexpr std::size_t firmwareRevision = 64;
    static constexpr std::size_t firmwareRevisionSize = 8;
    static constexpr std::size_t versionMinor = 81;
    static constexpr std::size_t versionMajor = 82;  // 16 bits
    static constexpr std::size_t optionalNvmCommandSupport = 520;
    static constexpr std::size_t volatileWriteCache = 525;
};
static_assert(NvmeIdentifyController::modelNumber ==
              NvmeIdentifyController::serialNumber + NvmeIdentifyController::serialNumberSize);
static_assert(NvmeIdentifyController::firmwareRevision ==
              NvmeIdentifyController::modelNumber + NvmeIdentifyController::modelNumberSize);

// The Identify Namespace data that the size is read from.
struct NvmeIdentifyNamespace {
    static constexpr std::size_t size = 0;  // blocks, 64 bits
    static constexpr std::size_t formattedLbaSize = 26;  // bits 0-3: the LBA format in use
    static constexpr std::size_t lbaFormats = 128;  // 4 bytes each
    static constexpr std::size_t lbaFormatSize = 4;
    static constexpr std::size_t lbaDataSizeInFormat = 2;  // the block size's power of two
};

// The SMART / Health Information log (page 02h).
struct NvmeHealthLog {
    static constexpr std::size_t criticalWarning = 0;
    static constexpr std::size_t compositeTemperature = 1;  // kelvins, 16 bits
    static constexpr std::size_t availableSpare = 3;
    static constexpr std::size_t availableSpareThreshold = 4;
    static constexpr std::size_t percentageUsed = 5;
    static constexpr std::size_t dataUnitsRead = 32;  // this and the rest: 128 bits each
    static constexpr std::size_t dataUnitsWritten = 48;
    static constexpr std::size_t hostReadCommands = 64;
    static constexpr std::size_t hostWriteCommands = 80;
    static constexpr std::size_t controllerBusyTime = 96;
    static constexpr std::size_t powerCycles = 112;
    static constexpr std::size_t powerOnHours = 128;
    static constexpr std::size_t unsafeShutdowns = 144;
    static constexpr std::size_t mediaErrors = 160;
    static constexpr std::size_t errorLogEntries = 176;
    static constexpr std::size_t counterSize = 16;
};

// STORAGE_PROPERTY_QUERY (platform/storage_ioctl.h) followed by STORAGE_PROTOCOL_SPECIFIC_DATA
// in its additional parameters; the answer (STORAGE_PROTOCOL_DATA_DESCRIPTOR) puts the same 40
// bytes after an 8-byte header, so the data is found 48 bytes in either way.
struct StorageProtocolSpecificData {
    static constexpr std::size_t ProtocolType = 0;
    static constexpr std::size_t DataType = 4;
    static constexpr std::size_t ProtocolDataRequestValue = 8;
    static constexpr std::size_t ProtocolDataRequestSubValue = 12;
    static constexpr std::size_t ProtocolDataOffset = 16;
    static constexpr std::size_t ProtocolDataLength = 20;
    static constexpr std::size_t FixedProtocolReturnData = 24;
    static constexpr std::size_t ProtocolDataRequestSubValue2 = 28;
    static constexpr std::size_t ProtocolDataRequestSubValue3 = 32;
    static constexpr std::size_t ProtocolDataRequestSubValue4 = 36;
    static constexpr std::size_t size = 40;
};
struct StorageProtocolDataDescriptor {
    static constexpr std::size_t Version = 0;
    static constexpr std::size_t Size = 4;
    static constexpr std::size_t ProtocolSpecificData = 8;
    static constexpr std::size_t size = ProtocolSpecificData + StorageProtocolSpecificData::size;
};
struct StorageProtocolQuery {
    static constexpr std::size_t propertyId = offsetof(platform::STORAGE_PROPERTY_QUERY, PropertyId);
    static constexpr std::size_t queryType = offsetof(platform::STORAGE_PROPERTY_QUERY, QueryType);
    static constexpr std::size_t protocolData = offsetof(platform::STORAGE_PROPERTY_QUERY, AdditionalParameters);
    static constexpr std::size_t data = StorageProtocolDataDescriptor::size;
    static constexpr std::size_t dataCapacity = kNvmeIdentifySize;
    static constexpr std::size_t size = data + dataCapacity;
};
static_assert(StorageProtocolQuery::protocolData + StorageProtocolSpecificData::size == StorageProtocolQuery::data);
static_assert(StorageProtocolQuery::data == 48 && StorageProtocolQuery::size == 4144);

// SCSI_ADDRESS, the answer of IOCTL_SCSI_GET_ADDRESS.
struct ScsiAddress {
    static constexpr std::size_t Length = 0;
    static constexpr std::size_t PortNumber = 4;
    static constexpr std::size_t PathId = 5;
    static constexpr std::size_t TargetId = 6;
    static constexpr std::size_t Lun = 7;
    static constexpr std::size_t size = 8;
};

// The Intel NVMe miniport's pass-through request.
struct IntelNvmeMiniport {
    static constexpr std::size_t header = 0;
    static constexpr std::size_t vendorSpecific = SrbIoControl::size;  // 6 dwords
    static constexpr std::size_t command = vendorSpecific + 24;
    static constexpr std::size_t completion = command + NvmeCommand::size;  // 4 dwords
    static constexpr std::size_t direction = completion + 16;
    static constexpr std::size_t queueId = direction + 4;
    static constexpr std::size_t dataLength = queueId + 4;
    static constexpr std::size_t metadataLength = dataLength + 4;
    static constexpr std::size_t requestLength = metadataLength + 4;
    static constexpr std::size_t data = requestLength + 4;
    static constexpr std::size_t size = data + kNvmeIdentifySize;
};
static_assert(IntelNvmeMiniport::command == 52 && IntelNvmeMiniport::completion == 116);
static_assert(IntelNvmeMiniport::direction == 132 && IntelNvmeMiniport::dataLength == 140);
static_assert(IntelNvmeMiniport::requestLength == 148 && IntelNvmeMiniport::data == 152);
static_assert(IntelNvmeMiniport::size == 4248);

// The Intel RST driver's NVMe pass-through request.
struct IntelRst {
    static constexpr std::size_t header = 0;
    static constexpr std::size_t version = SrbIoControl::size;
    static constexpr std::size_t pathId = version + 1;
    static constexpr std::size_t targetId = pathId + 1;
    static constexpr std::size_t lun = targetId + 1;
    static constexpr std::size_t command = lun + 1;
    static constexpr std::size_t completion = command + NvmeCommand::size;  // 20 bytes
    static constexpr std::size_t parameterLength = completion + 20;  // everything before the data
    static constexpr std::size_t dataLength = parameterLength + 4;
    static constexpr std::size_t data = dataLength + 4 + 40;
    static constexpr std::size_t size = data + kNvmeIdentifySize;
};
static_assert(IntelRst::pathId == 29 && IntelRst::command == 32 && IntelRst::completion == 96);
static_assert(IntelRst::parameterLength == 116 && IntelRst::dataLength == 120);
static_assert(IntelRst::data == 164 && IntelRst::size == 4260);

// Where a USB-NVMe bridge family puts the sense and data areas after the SCSI_PASS_THROUGH
// header, and the command block and sense lengths it is sent.
struct UsbNvmeBridgeLayout {
    std::uint8_t cdbLength;
    std::uint8_t senseInfoLength;
    std::size_t senseOffset;
    std::size_t dataOffset;

    constexpr std::size_t RequestLength(std::size_t dataBytes) const { return dataOffset + dataBytes; }
};

// Sense and data straight after the header.
inline constexpr std::size_t kPackedSense = ScsiPassThrough::size;
inline constexpr std::size_t kPackedData = kPackedSense + 24;
// Sense after a 32-bit filler, in an area of 32 bytes.
inline constexpr std::size_t kPaddedSense = ScsiPassThrough::size + 4;
inline constexpr std::size_t kPaddedData = kPaddedSense + 32;

inline constexpr UsbNvmeBridgeLayout kJMicronNvmeLayout{12, 24, kPackedSense, kPackedData};
inline constexpr UsbNvmeBridgeLayout kSamsungNvmeLayout{16, 24, kPackedSense, kPackedData};
inline constexpr UsbNvmeBridgeLayout kASMediaNvmeLayout{16, 24, kPaddedSense, kPaddedData};
inline constexpr UsbNvmeBridgeLayout kRealtekNvmeLayout{16, 32, kPaddedSense, kPaddedData};

static_assert(!kShippedWidth || (kJMicronNvmeLayout.senseOffset == 44 && kJMicronNvmeLayout.dataOffset == 68));
static_assert(!kShippedWidth ||
              (kJMicronNvmeLayout.RequestLength(512) == 580 && kJMicronNvmeLayout.RequestLength(4096) == 4164));
static_assert(!kShippedWidth || (kASMediaNvmeLayout.senseOffset == 48 && kASMediaNvmeLayout.dataOffset == 80));
static_assert(!kShippedWidth ||
              (kRealtekNvmeLayout.RequestLength(512) == 592 && kRealtekNvmeLayout.RequestLength(4096) == 4176));

// The JMicron bridge's command block: the signature, then the NVMe command laid out as a
// submission queue entry from byte 8.
struct JMicronNvmeBlock {
    static constexpr std::size_t signature = 0;  // "NVME"
    static constexpr std::size_t command = 8;
    static constexpr std::size_t size = 512;
};

// The Samsung bridge's parameter block: CNS or log id, then the namespace id.
struct SamsungNvmeBlock {
    static constexpr std::size_t cnsOrLogId = 0;
    static constexpr std::size_t namespaceId = 4;
};

}  // namespace layout

// STORAGE_PROPERTY_ID, STORAGE_PROTOCOL_TYPE and STORAGE_PROTOCOL_NVME_DATA_TYPE values.
inline constexpr std::uint32_t StorageAdapterProtocolSpecificProperty = 49;
inline constexpr std::uint32_t ProtocolTypeNvme = 3;
inline constexpr std::uint32_t NVMeDataTypeIdentify = 1;
inline constexpr std::uint32_t NVMeDataTypeLogPage = 2;

// The miniport requests' signatures, time-outs (seconds) and control codes.
inline constexpr SrbSignature kIntelNvmeSignature = MakeSrbSignature("NvmeMini");
inline constexpr DWORD kIntelNvmeTimeoutSeconds = 40;
inline constexpr DWORD kIntelNvmeControlCode = 0xE0002000;
inline constexpr DWORD kIntelNvmeDirectionRead = 2;
inline constexpr SrbSignature kIntelRstSignature = MakeSrbSignature("IntelNvm");
inline constexpr DWORD kIntelRstTimeoutSeconds = 10;
inline constexpr DWORD kIntelRstControlCode = 0xF0002808;
inline constexpr std::uint8_t kIntelRstVersion = 1;

// The USB-NVMe bridges' own time-out, in seconds.
inline constexpr DWORD kUsbNvmeTimeoutSeconds = 2;

}  // namespace oculon
