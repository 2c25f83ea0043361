// The SMART engine: the drive list that discovery builds, what discovery learns about the
// machine's storage controllers, and the switches that enable transports and scans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "engine/records/pcie_link.h"
#include "platform/types.h"

namespace platform {
class WmiServices;
}

namespace oculon {

enum CsmiMode : int {
    CSMI_MODE_NONE = 0,  // no CSMI and no MegaRAID scan
    CSMI_MODE_ALL = 1,   // every phy of a CSMI controller
    CSMI_MODE_RAID = 2,  // only phys whose port is a member of a RAID set
};

class CAtaSmart {
public:
    using ATA_SMART_INFO = oculon::ATA_SMART_INFO;
    using EXTERNAL_DISK_INFO = oculon::EXTERNAL_DISK_INFO;
    using SMART_ATTRIBUTE = oculon::SMART_ATTRIBUTE;
    using SMART_THRESHOLD = oculon::SMART_THRESHOLD;

    CAtaSmart();
    virtual ~CAtaSmart();
    CAtaSmart(const CAtaSmart&) = delete;
    CAtaSmart& operator=(const CAtaSmart&) = delete;

    // One full discovery; rebuilds `vars`. The arguments are not read.
    void Init(int useWmi, int extendedSearch, int option3, int samsungFirmwareCheck, int option5, int option6);

    // The health status of vars[index], DISK_STATUS_*.
    std::uint32_t GetDiskStatus(int index);

    // Builds the record of an ATA drive from its 512 bytes of identify data (left as they are),
    // reads its S.M.A.R.T. data over the transport that the command type names, and appends
    // the record to `vars`; TRUE when it was appended. An earlier record of the same drive may
    // be replaced, or (for a RAID member) renumbered even when FALSE is returned.
    platform::BOOL AddDisk(int physicalDriveId, int scsiPort, int scsiTargetId, int scsiBus, BYTE target,
                           int commandType, const BYTE* identify, int siliconImageType, const BYTE* csmiPhyEntity,
                           std::wstring pnpDeviceId);
    // TRUE when both records hold the same attribute ids in the same order.
    static platform::BOOL CheckSmartAttributeCorrect(const ATA_SMART_INFO& asi1, const ATA_SMART_INFO& asi2);

    // Joins model and serial and removes the characters a file name cannot hold.
    static std::wstring BuildModelSerialKey(const std::wstring& model, const std::wstring& serial);

    // Transfer mode class (TRANSFER_MODE_*) from identify words 63, 76, 77 and 88, with the
    // current and maximum mode texts and the interface.
    static int GetTransferMode(std::uint16_t word63, std::uint16_t word76, std::uint16_t word77, std::uint16_t word88,
                               std::wstring& current, std::wstring& max, std::wstring& interfaceText,
                               int& interfaceType);
    // The ATA minor version text of identify word 81.
    static void GetMinorVersionText(std::uint16_t word81, std::wstring& text);

    // Parses SmartReadData into the attribute list and the values derived from it; TRUE when
    // an attribute was found.
    static platform::BOOL FillSmartData(ATA_SMART_INFO& asi);
    // Parses SmartReadThreshold into the thresholds of the attributes that FillSmartData
    // found; TRUE when a threshold was stored.
    static platform::BOOL FillSmartThreshold(ATA_SMART_INFO& asi);
    // Decides the drive's vendor family with its key, code, counter unit and life source, and
    // applies the family's value rules to the attributes.
    static void ClassifySsdVendor(ATA_SMART_INFO& asi);

    // ATA commands over the physical drive: the ATA pass-through first when both of its
    // switches are on, else (and when it fails) the SMART requests. target is the device/head
    // register, 0xA0 or 0xB0. SendAtaCommandPd sends a command given by its codes, with the
    // registers that RegistersOfCodes gives them.
    platform::BOOL SendAtaCommandPd(int physicalDriveId, BYTE target, BYTE main, BYTE sub, BYTE* data,
                                    platform::DWORD dataSize);
    platform::BOOL DoIdentifyDevicePd(int physicalDriveId, BYTE target, BYTE* identify);
    // SMART READ DATA into SmartReadData, then FillSmartData; READ THRESHOLDS into
    // SmartReadThreshold, then FillSmartThreshold. A failed read leaves the block as it was.
    platform::BOOL GetSmartAttributePd(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartThresholdPd(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi);
    platform::BOOL ControlSmartStatusPd(int physicalDriveId, BYTE target);

    // ATA commands to a drive behind a USB bridge, in the command block of the bridge family
    // that the command type names (CMD_TYPE_SAT to CMD_TYPE_ASM1352R). The reads take the
    // command type from the record.
    platform::BOOL DoIdentifyDeviceSat(int physicalDriveId, BYTE target, BYTE* data, int commandType);
    platform::BOOL GetSmartAttributeSat(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartThresholdSat(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi);
    platform::BOOL ControlSmartStatusSat(int physicalDriveId, BYTE target, int commandType);

    // ATA commands to a drive behind a SCSI miniport driver ("\\.\Scsi%d:", by target id) and
    // behind a Silicon Image controller; the Silicon Image S.M.A.R.T. data comes from the
    // failure-prediction data of the physical drive, else from WMI.
    platform::BOOL DoIdentifyDeviceScsi(int scsiPort, BYTE scsiTargetId, BYTE* data);
    platform::BOOL GetSmartAttributeScsi(int scsiPort, BYTE scsiTargetId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartThresholdScsi(int scsiPort, BYTE scsiTargetId, ATA_SMART_INFO& asi);
    platform::BOOL ControlSmartStatusScsi(int scsiPort, BYTE scsiTargetId);
    platform::BOOL DoIdentifyDeviceSi(int scsiPort, int scsiBus, int siliconImageType, BYTE* data);
    platform::BOOL GetSmartAttributeSi(int physicalDriveId, ATA_SMART_INFO& asi);

    // The failure-prediction blocks that the storage driver publishes in root\WMI, found by the
    // record's PnpDeviceId: the data block (thresholds FALSE) or the threshold block.
    platform::BOOL GetSmartDataWmi(platform::BOOL thresholds, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartThresholdWmi(ATA_SMART_INFO& asi);

    // The RAID drivers' SCSI port "\\.\Scsi%d:", opened for requests; INVALID_HANDLE_VALUE
    // when it cannot be opened.
    static platform::HANDLE GetCsmiHandle(int scsiPort);
    // Fills the CSMI header of a request of size bytes (signature by control code) and sends
    // it. Codes other than 1, 10, 11, 20 and 25 send nothing and give FALSE. A failure counts
    // as success unless its error says the driver has no CSMI.
    static platform::BOOL CsmiIoctl(platform::HANDLE handle, platform::DWORD controlCode, void* buffer, int size);

    // ATA commands to one phy of a CSMI RAID controller; phyEntity is its 64-byte phy entity.
    // The pass-through of a command given by its codes moves length bytes into buffer when it is
    // not null.
    platform::BOOL SendAtaCommandCsmi(int scsiPort, const BYTE* phyEntity, BYTE command, BYTE features, BYTE* buffer,
                                      int length);
    platform::BOOL DoIdentifyDeviceCsmi(int scsiPort, const BYTE* phyEntity, BYTE* data);
    platform::BOOL GetSmartAttributeCsmi(int scsiPort, const BYTE* phyEntity, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartThresholdCsmi(int scsiPort, const BYTE* phyEntity, ATA_SMART_INFO& asi);
    platform::BOOL ControlSmartStatusCsmi(int scsiPort, const BYTE* phyEntity);

    // One SCSI command (a 12-byte command block) to one physical disk of a MegaRAID controller,
    // moving at most 512 bytes into buffer when it is not null. The blocks of the ATA commands
    // are MegaRaidAtaCommandBlock's (megaraid_layouts.h).
    platform::BOOL SendPassThroughMegaRaid(int scsiPort, BYTE deviceId, BYTE* buffer, const BYTE* commandBlock);
    platform::BOOL GetSmartAttributeMegaRaid(int scsiPort, int deviceId, ATA_SMART_INFO& asi);

    // NVMe drives. The identify operations copy the 4096 bytes of Identify Controller data
    // into identify; the Intel RST identify also gives the size of namespace 1 in MB. Each
    // health-log read puts the 512-byte SMART / Health Information log into SmartReadData.
    platform::BOOL DoIdentifyDeviceNVMeStorageQuery(int physicalDriveId, BYTE* identify);
    platform::BOOL DoIdentifyDeviceNVMeIntelRst(int physicalDriveId, int scsiPort, int scsiTargetId, BYTE* identify,
                                                int* diskSize);
    platform::BOOL DoIdentifyDeviceNVMeIntel(int physicalDriveId, BYTE* identify);
    platform::BOOL DoIdentifyDeviceNVMeSamsung(int physicalDriveId, BYTE* identify);
    platform::BOOL DoIdentifyDeviceNVMeJMicron(int physicalDriveId, BYTE* identify);
    platform::BOOL DoIdentifyDeviceNVMeASMedia(int physicalDriveId, BYTE* identify);
    platform::BOOL DoIdentifyDeviceNVMeRealtek(int physicalDriveId, BYTE* identify);
    platform::BOOL GetSmartAttributeNVMeStorageQuery(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeIntelRst(int physicalDriveId, int scsiPort, int scsiTargetId,
                                                 ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeIntel(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeSamsung(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeSamsung2(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeJMicron(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeASMedia(int physicalDriveId, ATA_SMART_INFO& asi);
    platform::BOOL GetSmartAttributeNVMeRealtek(int physicalDriveId, ATA_SMART_INFO& asi);
    // "\\.\SCSI%d:" of the port that serves the device, or empty when the device does not
    // tell its address.
    static std::wstring GetScsiPath(const std::wstring& devicePath);

    // Builds the record of an NVMe drive from its Identify Controller data (4096 bytes) and
    // its health log read over the transport of commandType, and appends it to vars. diskSize
    // (MB) may be null.
    platform::BOOL AddDiskNVMe(int physicalDriveId, int scsiPort, int scsiTargetId, int scsiBus, BYTE target,
                               int commandType, const BYTE* identify, const int* diskSize, std::wstring pnpDeviceId);
    // The 15 pseudo attribute entries (ids 1 to 15) of a 512-byte health log.
    static void ConvertNvmeHealthLog(const BYTE* healthLog, SMART_ATTRIBUTE* entries);

    // The PCIe link of the storage controller above a physical drive: its device instance id
    // by two WMI association queries, its link values from the present SCSI adapter devices,
    // and the text of one speed and width ("----" when either is 0).
    static std::wstring GetStorageControllerId(int physicalDriveId);
    static std::wstring GetWmiDeviceId(platform::WmiServices& services, const std::wstring& query);
    static PcieLinkInfo GetPcieLinkInfo(const std::wstring& controllerDeviceId);
    static std::wstring FormatPcieLink(std::uint32_t speed, std::uint32_t width);

    // Probes one candidate drive of discovery over the transport that reaches it and adds its
    // record; TRUE when a record was appended to vars.
    platform::BOOL GetDiskInfo(int physicalDriveId, int scsiPort, int scsiTargetId, int interfaceType,
                               int usbVendorId, int productId, int scsiBus, int siliconImageType,
                               platform::BOOL hasNvidiaController, platform::BOOL hasMarvellController,
                               std::wstring pnpDeviceId, platform::BOOL isNVMe);

    // The RAID scans of one SCSI port: the phys of a CSMI controller and the physical disks of a
    // MegaRAID controller. Both do nothing while CsmiMode is CSMI_MODE_NONE.
    platform::BOOL AddDiskCsmi(int scsiPort);
    platform::BOOL AddDiskMegaRaid(int scsiPort);

    // The drive records, in drive-number order after a discovery.
    std::vector<ATA_SMART_INFO> vars;
    std::vector<EXTERNAL_DISK_INFO> ExternalDisks;
    std::wstring ControllerMap;
    std::vector<std::wstring> BlackIdeControllers;
    std::vector<std::wstring> BlackScsiControllers;
    std::vector<std::wstring> SiliconImageControllers;
    std::vector<std::wstring> UaspControllers;
    std::vector<std::uint32_t> SiliconImageTypes;
    std::vector<std::int32_t> BlackPhysicalDrives;

    // Facts of the current discovery.
    int FlagExtendedSearch = 0;
    int WmiAvailable = 0;
    int FlagSamsungFirmwareCheck = 0;
    int HasNvidiaController = 0;
    int HasMarvellController = 0;

    // Switches. The constructor gives each its value and nothing in the program changes them;
    // tests set them on their own instance to reach the paths they guard.
    int FlagUsbSat = 0;
    int FlagUsbSunplus = 0;
    int FlagUsbIodata = 0;
    int FlagUsbLogitec = 0;
    int FlagUsbBridgePr = 0;
    int FlagUsbJmicron = 0;
    int FlagUsbCypress = 0;
    int FlagRemovableTargets = 0;
    int FlagUsbNVMeJMicron = 0;
    int FlagUsbNVMeASMedia = 0;
    int FlagUsbNVMeRealtek = 0;
    int FlagMegaRaidScan = 0;
    int FlagUsbASM1352R = 0;
    int CsmiMode = CSMI_MODE_NONE;
    int IsAtaPassThrough = 0;
    int IsAtaPassThroughSmart = 0;
    int IsNVMeStorageQuery = 0;
};

}  // namespace oculon
