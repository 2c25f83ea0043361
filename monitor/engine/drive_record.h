// One drive's record and the enumerations that the engine's parts share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oculon {

using BYTE = std::uint8_t;

#pragma pack(push, 1)
// An attribute entry of the ATA SMART READ DATA structure. Packed: read StatusFlags by value,
// never through a reference or pointer.
struct SMART_ATTRIBUTE {
    BYTE Id = 0;
    std::uint16_t StatusFlags = 0;  // little-endian in the block, as on x86
    BYTE CurrentValue = 0;
    BYTE WorstValue = 0;
    BYTE RawValue[6] = {};
    BYTE Reserved = 0;
};

// A threshold entry of the ATA SMART READ THRESHOLDS structure.
struct SMART_THRESHOLD {
    BYTE Id = 0;
    BYTE ThresholdValue = 0;
    BYTE Reserved[10] = {};
};
#pragma pack(pop)

static_assert(sizeof(SMART_ATTRIBUTE) == 12);
static_assert(offsetof(SMART_ATTRIBUTE, StatusFlags) == 1);
static_assert(offsetof(SMART_ATTRIBUTE, CurrentValue) == 3);
static_assert(offsetof(SMART_ATTRIBUTE, WorstValue) == 4);
static_assert(offsetof(SMART_ATTRIBUTE, RawValue) == 5);
static_assert(offsetof(SMART_ATTRIBUTE, Reserved) == 11);
static_assert(sizeof(SMART_THRESHOLD) == 12);
static_assert(offsetof(SMART_THRESHOLD, ThresholdValue) == 1);
static_assert(offsetof(SMART_THRESHOLD, Reserved) == 2);

inline constexpr int kMaxAttributes = 30;
inline constexpr int kIdentifyBlockSize = 4096;
inline constexpr int kSmartBlockSize = 512;
inline constexpr int kMaxDriveRecords = 64;

// The transport that serves a drive.
enum CommandType : int {
    CMD_TYPE_UNKNOWN = 0,
    CMD_TYPE_PHYSICAL_DRIVE = 1,
    CMD_TYPE_SCSI_MINIPORT = 2,
    CMD_TYPE_SILICON_IMAGE = 3,
    CMD_TYPE_SAT = 4,
    CMD_TYPE_SUNPLUS = 5,
    CMD_TYPE_IO_DATA = 6,
    CMD_TYPE_LOGITEC = 7,
    CMD_TYPE_BRIDGE_PR = 8,
    CMD_TYPE_JMICRON = 9,
    CMD_TYPE_CYPRESS = 10,
    CMD_TYPE_ASM1352R = 11,
    CMD_TYPE_CSMI = 12,
    CMD_TYPE_CSMI_PHYSICAL_DRIVE = 13,
    CMD_TYPE_WMI = 14,
    CMD_TYPE_NVME_SAMSUNG = 15,
    CMD_TYPE_NVME_INTEL = 16,
    CMD_TYPE_NVME_STORAGE_QUERY = 17,
    CMD_TYPE_NVME_JMICRON = 18,
    CMD_TYPE_NVME_ASMEDIA = 19,
    CMD_TYPE_NVME_REALTEK = 20,
    CMD_TYPE_NVME_INTEL_RST = 21,
    CMD_TYPE_MEGARAID = 22,
    CMD_TYPE_COUNT = 23,
};

// Short code of each command type, indexed by it.
extern const std::array<const wchar_t*, CMD_TYPE_COUNT> kCommandTypeCodes;

enum InterfaceType : int {
    INTERFACE_TYPE_UNKNOWN = 0,
    INTERFACE_TYPE_PATA = 1,
    INTERFACE_TYPE_SATA = 2,
    INTERFACE_TYPE_USB = 3,
    INTERFACE_TYPE_IEEE1394 = 4,
    INTERFACE_TYPE_NVME = 6,
};

// Drive vendor families.
enum DiskVendor : int {
    DISK_VENDOR_GENERAL = 0,
    DISK_VENDOR_SSD = 1,
    DISK_VENDOR_MTRON = 2,
    DISK_VENDOR_INDILINX = 3,
    DISK_VENDOR_JMICRON = 4,
    DISK_VENDOR_INTEL = 5,
    DISK_VENDOR_SAMSUNG = 6,
    DISK_VENDOR_SANDFORCE = 7,
    DISK_VENDOR_MICRON = 8,
    DISK_VENDOR_OCZ = 9,
    DISK_VENDOR_SEAGATE = 10,
    DISK_VENDOR_WDC = 11,
    DISK_VENDOR_PLEXTOR = 12,
    DISK_VENDOR_SANDISK = 13,
    DISK_VENDOR_OCZ_VECTOR = 14,
    DISK_VENDOR_TOSHIBA = 15,
    DISK_VENDOR_CORSAIR = 16,
    DISK_VENDOR_KINGSTON = 17,
    DISK_VENDOR_MICRON_MU02 = 18,
    DISK_VENDOR_NVME = 19,
    DISK_VENDOR_REALTEK = 20,
    DISK_VENDOR_SKHYNIX = 21,
    DISK_VENDOR_KIOXIA = 22,
    DISK_VENDOR_SSSTC = 23,
    DISK_VENDOR_INTEL_DC = 24,
    DISK_VENDOR_APACER = 25,
    DISK_VENDOR_SILICON_MOTION = 26,
    DISK_VENDOR_PHISON = 27,
    DISK_VENDOR_MARVELL = 28,
    DISK_VENDOR_MAXIOTEK = 29,
    DISK_VENDOR_YMTC = 30,
    DISK_VENDOR_SCY = 31,
    DISK_VENDOR_COUNT = 32,
};

// The first (usual) key text of each family, and its two-letter code, indexed by family.
// Families with several key texts get the others from the classification.
extern const std::array<const wchar_t*, DISK_VENDOR_COUNT> kDiskVendorKeyNames;
extern const std::array<const wchar_t*, DISK_VENDOR_COUNT> kDiskVendorCodes;

// Everything the engine learns about one drive. A default-constructed record has every
// number and byte zero and every text empty; the record builders then apply
// ApplyNewRecordValues.
struct ATA_SMART_INFO {
    BYTE IdentifyDevice[kIdentifyBlockSize] = {};
    BYTE SmartReadData[kSmartBlockSize] = {};
    BYTE SmartReadThreshold[kSmartBlockSize] = {};
    SMART_ATTRIBUTE Attribute[kMaxAttributes] = {};
    SMART_THRESHOLD Threshold[kMaxAttributes] = {};

    int IsSmartRead = 0;
    int IsIdentifyIncorrect = 0;
    int IsSmartCorrect = 0;
    int IsThresholdCorrect = 0;
    int IsChecksumError = 0;
    int IsThresholdIgnored = 0;
    int IsSandForce = 0;
    int IsSmartReadForced = 0;
    int IsSmartUnreliable = 0;
    int IsSmartSupported = 0;
    int IsLba48Supported = 0;
    int IsAamSupported = 0;
    int IsApmSupported = 0;
    int IsAamEnabled = 0;
    int IsApmEnabled = 0;
    int IsNcqSupported = 0;
    int IsNvCacheSupported = 0;
    int IsDeviceSleepSupported = 0;
    int IsMaxtorMinute = 0;
    int IsSsd = 0;
    int IsTrimSupported = 0;
    int IsVolatileWriteCache = 0;
    int IsNVMeRecord = 0;
    int IsUasp = 0;

    int PhysicalDriveId = 0;
    int ScsiPort = 0;
    int ScsiTargetId = 0;
    int ScsiBus = 0;
    int SiliconImageType = 0;
    int TotalDiskSize = 0;
    int Cylinders = 0;
    int Heads = 0;
    int Sectors = 0;
    std::uint32_t Lba28Sectors = 0;
    std::uint64_t Lba48Sectors = 0;
    std::uint64_t NumberOfSectors = 0;
    int DiskSizeChs = 0;
    int DiskSizeLba28 = 0;
    int DiskSizeLba48 = 0;
    int LogicalSectorSize = 0;
    int PhysicalSectorSize = 0;
    int DiskSizeWmi = 0;
    int BufferSize = 0;
    std::uint64_t NvCacheSize = 0;
    int TransferModeType = 0;
    int MeasuredTimeUnitType = 0;
    int DetectedTimeUnitType = 0;
    int AttributeCount = 0;
    int MeasuredPowerOnHours = 0;
    int DetectedPowerOnHours = 0;
    int PowerOnRawValue = 0;
    int PowerOnStartRawValue = 0;
    int PowerCycleCount = 0;
    int Temperature = 0;
    double TemperatureMultiplier = 0.0;
    int NominalMediaRotationRate = 0;
    int HostWrites = 0;
    int HostReads = 0;
    int GBytesErased = 0;
    int NandWrites = 0;
    int WearLevelingCount = 0;
    int Life = 0;
    int FlagLifeRawValue = 0;
    int FlagLifeRawValueIncrement = 0;
    int FlagLifeRawHundredths = 0;
    int FlagLifeRawByte1 = 0;
    int FlagLifeAttributeE9 = 0;
    int AtaMajorVersion = 0;
    int DriveLetterMap = 0;
    int InterfaceType = 0;
    int CommandType = 0;
    int HostReadsWritesUnit = 0;
    int DiskVendorId = 0;
    int UsbVendorId = 0;
    int UsbProductId = 0;
    BYTE Target = 0;
    BYTE CsmiPhyEntity[64] = {};

    std::wstring SerialNumber;
    std::wstring SerialNumberReverse;
    std::wstring FirmwareRev;
    std::wstring FirmwareRevReverse;
    std::wstring Model;
    std::wstring ModelReverse;
    std::wstring WmiModel;
    std::wstring ModelSerial;
    std::wstring DriveMap;
    std::wstring MaxTransferMode;
    std::wstring CurrentTransferMode;
    std::wstring MajorVersion;
    std::wstring MinorVersion;
    std::wstring Interface;
    std::wstring EnclosureName;
    std::wstring CommandTypeString;
    std::wstring DiskVendorCode;
    std::wstring FormFactor;
    std::wstring PnpDeviceId;
    std::wstring SmartKeyName;
};

// The values a record builder stores before it fills a record: -1000 for the temperature,
// -1 where a value is still unknown, 512-byte sectors and a temperature factor of 1.
void ApplyNewRecordValues(ATA_SMART_INFO& record);

// A USB storage device seen under a USB controller, with the ids of the device in front of it.
struct EXTERNAL_DISK_INFO {
    std::wstring EnclosureName;
    int UsbVendorId = 0;
    int UsbProductId = 0;
};

}  // namespace oculon
