// The NVMe transports: Identify Controller and the health-log read over the storage protocol
// query, the Intel NVMe miniport, Intel RST and the USB-NVMe bridges.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "engine/transports/nvme_requests.h"
#include "engine/wire/little_endian.h"
#include "engine/transports/physical_drive_transport.h"
#include "platform/device.h"
#include "platform/storage_ioctl.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::ScopedHandle;
using platform::TRUE;

std::wstring PhysicalDrivePath(int physicalDriveId) {
    return L"\\\\.\\PhysicalDrive" + std::to_wstring(physicalDriveId);
}

// Opened for requests: read and write access, shared read and write.
ScopedHandle OpenDevice(const std::wstring& path, DWORD flagsAndAttributes) {
    return ScopedHandle(platform::CreateFileW(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                              platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                              platform::OPEN_EXISTING, flagsAndAttributes));
}

// One request with the buffer as its input and output, both `length` bytes long. A device
// that did not open answers nothing.
bool Send(const ScopedHandle& device, DWORD code, RequestBuffer& buffer, std::size_t length) {
    if (!device) return false;
    DWORD returned = 0;
    const auto size = static_cast<DWORD>(length);
    return platform::DeviceIoControl(device.get(), code, buffer.data(), size, buffer.data(), size, &returned) != FALSE;
}

bool Send(const ScopedHandle& device, DWORD code, RequestBuffer& buffer) {
    return Send(device, code, buffer, buffer.size());
}

bool AllZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

struct PortAndPath {
    std::uint8_t portNumber = 0;
    std::uint8_t pathId = 0;
};

std::optional<PortAndPath> QueryScsiAddress(const std::wstring& devicePath) {
    const ScopedHandle device = OpenDevice(devicePath, platform::FILE_ATTRIBUTE_NORMAL);
    if (!device) return std::nullopt;
    std::uint8_t address[layout::ScsiAddress::size] = {};
    DWORD returned = 0;
    if (!platform::DeviceIoControl(device.get(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof(address),
                                   &returned) ||
        returned < sizeof(address)) {
        return std::nullopt;
    }
    return PortAndPath{address[layout::ScsiAddress::PortNumber], address[layout::ScsiAddress::PathId]};
}

// The storage protocol query for the health log, repeated with the sub-value that names all
// namespaces when the first fails. The data area is the log whatever the outcome.
bool StorageQueryHealthLog(int physicalDriveId, std::uint8_t* log) {
    const ScopedHandle drive = OpenDevice(PhysicalDrivePath(physicalDriveId), platform::FILE_ATTRIBUTE_NORMAL);
    RequestBuffer request = BuildStorageProtocolQuery(NVMeDataTypeLogPage, 2, 0);
    bool ok = Send(drive, platform::IOCTL_STORAGE_QUERY_PROPERTY, request);
    if (!ok) {
        SetStorageProtocolSubValue(request, kNvmeAllNamespaces);
        ok = Send(drive, platform::IOCTL_STORAGE_QUERY_PROPERTY, request);
    }
    const auto data = StorageProtocolData(request);
    std::copy_n(data.begin(), kNvmeHealthLogSize, log);
    return ok;
}

// One command through the Intel NVMe miniport of the drive's SCSI port: the data area when the
// request succeeded and brought something back.
std::optional<RequestBuffer> IntelNvmeMiniportCommand(int physicalDriveId, const NvmeAdminCommand& command) {
    const std::wstring port = CAtaSmart::GetScsiPath(PhysicalDrivePath(physicalDriveId));
    const ScopedHandle device = port.empty() ? ScopedHandle() : OpenDevice(port, platform::FILE_ATTRIBUTE_NORMAL);
    RequestBuffer request = BuildIntelNvmeMiniport(command);
    if (!Send(device, IOCTL_SCSI_MINIPORT, request) || ByteSum(IntelNvmeMiniportData(request)) == 0) {
        return std::nullopt;
    }
    return request;
}

// The port and path id of an Intel RST drive: those given for a RAID member, else the address
// of its physical drive.
struct RstTarget {
    int port = 0;
    std::uint8_t pathId = 0;
};

std::optional<RstTarget> IntelRstTarget(int physicalDriveId, int scsiPort, int scsiTargetId) {
    if (physicalDriveId == -1) return RstTarget{scsiPort, static_cast<std::uint8_t>(scsiTargetId)};
    const auto address = QueryScsiAddress(PhysicalDrivePath(physicalDriveId));
    if (!address) return std::nullopt;
    return RstTarget{address->portNumber, address->pathId};
}

ScopedHandle OpenIntelRstPort(const RstTarget& target) {
    return OpenDevice(L"\\\\.\\Scsi" + std::to_wstring(target.port) + L":", 0);
}

// Namespace size in MB from Identify Namespace data: the block count times the block size of
// the LBA format in use. Block sizes outside 512 bytes to 64 KiB give none.
std::optional<std::uint32_t> NamespaceSizeMb(std::span<const std::uint8_t> data) {
    using layout::NvmeIdentifyNamespace;
    const std::uint64_t blocks = ReadLe64(data, NvmeIdentifyNamespace::size);
    const std::size_t format = data[NvmeIdentifyNamespace::formattedLbaSize] & 0x0F;
    const unsigned exponent = data[NvmeIdentifyNamespace::lbaFormats + format * NvmeIdentifyNamespace::lbaFormatSize +
                                   NvmeIdentifyNamespace::lbaDataSizeInFormat];
    if (exponent < 9 || exponent > 16) return std::nullopt;
    return static_cast<std::uint32_t>((blocks << exponent) / 1000 / 1000);
}

// A bridge exchange for one command on the physical drive, in one buffer: the buffer when
// every request succeeded with good SCSI status. Between the two requests of a Samsung exchange the parameter
// block's first byte goes back to 0; a JMicron log read starts its second request from zeros.
std::optional<RequestBuffer> BridgeExchange(int physicalDriveId, UsbNvmeBridge bridge,
                                            const NvmeAdminCommand& command) {
    const std::vector<BridgeRequest> requests = UsbNvmeBridgeRequests(bridge, command);
    const ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive || requests.empty()) return std::nullopt;
    std::uint32_t largest = 0;
    for (const BridgeRequest& request : requests) largest = std::max(largest, request.dataBytes);
    RequestBuffer buffer = NewUsbNvmeBridgeBuffer(bridge, largest);
    for (std::size_t step = 0; step < requests.size(); ++step) {
        if (step == 1) {
            if (bridge == UsbNvmeBridge::Samsung) UsbNvmeBridgeData(buffer, bridge)[0] = 0;
            if (bridge == UsbNvmeBridge::JMicron && command.opcode == kNvmeOpcodeGetLogPage) {
                std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
            }
        }
        const std::uint32_t length = PutUsbNvmeBridgeHeader(buffer, bridge, requests[step]);
        if (step == 0 && !requests[step].dataIn) {
            if (bridge == UsbNvmeBridge::JMicron) PutJMicronNvmeBlock(UsbNvmeBridgeData(buffer, bridge), command);
            if (bridge == UsbNvmeBridge::Samsung) PutSamsungNvmeBlock(UsbNvmeBridgeData(buffer, bridge), command);
        }
        // A bridge that refuses the command reports a check condition and leaves the data
        // area as it was, which may still hold the parameters sent.
        if (!Send(drive, IOCTL_SCSI_PASS_THROUGH, buffer, length) || buffer[layout::ScsiPassThrough::ScsiStatus] != 0) {
            return std::nullopt;
        }
    }
    return buffer;
}

// The bridge identifies: identify is zeroed first, and receives the data of an answer whose
// byte sum is not 0 (nor, behind JMicron, that of the unchanged request block).
BOOL BridgeIdentify(int physicalDriveId, UsbNvmeBridge bridge, BYTE* identify) {
    if (identify == nullptr) return FALSE;
    std::fill_n(identify, kNvmeIdentifySize, BYTE{0});
    auto buffer = BridgeExchange(physicalDriveId, bridge, kIdentifyController);
    if (!buffer) return FALSE;
    const auto data = UsbNvmeBridgeData(*buffer, bridge);
    const std::uint32_t sum = ByteSum(data);
    if (sum == 0 || (bridge == UsbNvmeBridge::JMicron && sum == kJMicronUnchangedIdentifySum)) return FALSE;
    std::copy_n(data.begin(), kNvmeIdentifySize, identify);
    return TRUE;
}

BOOL BridgeHealthLog(int physicalDriveId, UsbNvmeBridge bridge, ATA_SMART_INFO& asi) {
    auto buffer = BridgeExchange(physicalDriveId, bridge, kGetHealthLog);
    if (!buffer) return FALSE;
    const auto data = UsbNvmeBridgeData(*buffer, bridge);
    if (ByteSum(data) == 0) return FALSE;
    std::copy_n(data.begin(), kNvmeHealthLogSize, asi.SmartReadData);
    return TRUE;
}

}  // namespace

std::wstring CAtaSmart::GetScsiPath(const std::wstring& devicePath) {
    const auto address = QueryScsiAddress(devicePath);
    if (!address) return {};
    return L"\\\\.\\SCSI" + std::to_wstring(address->portNumber) + L":";
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeStorageQuery(int physicalDriveId, BYTE* identify) {
    if (identify == nullptr) return FALSE;
    const ScopedHandle drive = OpenDevice(PhysicalDrivePath(physicalDriveId), platform::FILE_ATTRIBUTE_NORMAL);
    RequestBuffer request = BuildStorageProtocolQuery(NVMeDataTypeIdentify, 1, 0);
    if (!Send(drive, platform::IOCTL_STORAGE_QUERY_PROPERTY, request)) return FALSE;
    const auto data = StorageProtocolData(request);
    // A driver that accepts the query but leaves the data untouched has not answered.
    if (AllZero(data)) return FALSE;
    std::copy_n(data.begin(), kNvmeIdentifySize, identify);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeStorageQuery(int physicalDriveId, ATA_SMART_INFO& asi) {
    return StorageQueryHealthLog(physicalDriveId, asi.SmartReadData) ? TRUE : FALSE;
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeIntel(int physicalDriveId, BYTE* identify) {
    if (identify == nullptr) return FALSE;
    const auto answer = IntelNvmeMiniportCommand(physicalDriveId, kIdentifyController);
    if (!answer) return FALSE;
    std::copy_n(IntelNvmeMiniportData(*answer).begin(), kNvmeIdentifySize, identify);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeIntel(int physicalDriveId, ATA_SMART_INFO& asi) {
    const auto answer = IntelNvmeMiniportCommand(physicalDriveId, kGetHealthLog);
    if (!answer) return FALSE;
    std::copy_n(IntelNvmeMiniportData(*answer).begin(), kNvmeHealthLogSize, asi.SmartReadData);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeSamsung2(int physicalDriveId, ATA_SMART_INFO& asi) {
    const auto answer = IntelNvmeMiniportCommand(physicalDriveId, kGetHealthLogShort);
    if (!answer) return FALSE;
    std::copy_n(IntelNvmeMiniportData(*answer).begin(), kNvmeHealthLogSize, asi.SmartReadData);
    return TRUE;
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeIntelRst(int physicalDriveId, int scsiPort, int scsiTargetId, BYTE* identify,
                                             int* diskSize) {
    if (identify == nullptr) return FALSE;
    const auto target = IntelRstTarget(physicalDriveId, scsiPort, scsiTargetId);
    if (!target) return FALSE;
    const ScopedHandle port = OpenIntelRstPort(*target);
    if (!port) return FALSE;

    RequestBuffer request = BuildIntelRst(kIdentifyNamespace1, target->pathId);
    if (Send(port, IOCTL_SCSI_MINIPORT, request)) {
        const auto size = NamespaceSizeMb(IntelRstData(request));
        if (size && diskSize != nullptr) *diskSize = static_cast<int>(*size);
    }
    // The namespace data must not pass for the controller's.
    const auto data = IntelRstData(request);
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    SetIntelRstCommand(request, kIdentifyController);
    if (!Send(port, IOCTL_SCSI_MINIPORT, request)) return FALSE;
    std::copy_n(IntelRstData(request).begin(), kNvmeIdentifySize, identify);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeIntelRst(int physicalDriveId, int scsiPort, int scsiTargetId,
                                              ATA_SMART_INFO& asi) {
    const auto target = IntelRstTarget(physicalDriveId, scsiPort, scsiTargetId);
    if (!target) return FALSE;
    const ScopedHandle port = OpenIntelRstPort(*target);
    if (!port) return FALSE;
    RequestBuffer request = BuildIntelRst(kGetHealthLog, target->pathId);
    if (!Send(port, IOCTL_SCSI_MINIPORT, request)) return FALSE;
    std::copy_n(IntelRstData(request).begin(), kNvmeHealthLogSize, asi.SmartReadData);
    return TRUE;
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeSamsung(int physicalDriveId, BYTE* identify) {
    return BridgeIdentify(physicalDriveId, UsbNvmeBridge::Samsung, identify);
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeJMicron(int physicalDriveId, BYTE* identify) {
    return BridgeIdentify(physicalDriveId, UsbNvmeBridge::JMicron, identify);
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeASMedia(int physicalDriveId, BYTE* identify) {
    return BridgeIdentify(physicalDriveId, UsbNvmeBridge::ASMedia, identify);
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeRealtek(int physicalDriveId, BYTE* identify) {
    return BridgeIdentify(physicalDriveId, UsbNvmeBridge::Realtek, identify);
}

BOOL CAtaSmart::GetSmartAttributeNVMeSamsung(int physicalDriveId, ATA_SMART_INFO& asi) {
    return BridgeHealthLog(physicalDriveId, UsbNvmeBridge::Samsung, asi);
}

BOOL CAtaSmart::GetSmartAttributeNVMeJMicron(int physicalDriveId, ATA_SMART_INFO& asi) {
    return BridgeHealthLog(physicalDriveId, UsbNvmeBridge::JMicron, asi);
}

BOOL CAtaSmart::GetSmartAttributeNVMeASMedia(int physicalDriveId, ATA_SMART_INFO& asi) {
    return BridgeHealthLog(physicalDriveId, UsbNvmeBridge::ASMedia, asi);
}

BOOL CAtaSmart::GetSmartAttributeNVMeRealtek(int physicalDriveId, ATA_SMART_INFO& asi) {
    WriteDiagnosticLine(L"GetSmartAttributeNVMeRealtek");
    return BridgeHealthLog(physicalDriveId, UsbNvmeBridge::Realtek, asi);
}

}  // namespace oculon
