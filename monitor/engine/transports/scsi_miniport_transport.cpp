// The SCSI miniport transport: ATA commands in "SCSIDISK" requests to the drive at one target
// id behind "\\.\ScsiN:".
#include <algorithm>
#include <span>

#include "engine/ata_smart.h"
#include "engine/wire/miniport_layouts.h"
#include "platform/device.h"
#include "engine/transports/scsi_port.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

struct ScsiDiskExchange {
    BOOL result = FALSE;  // FALSE as well when the port could not be opened
    ScsiDiskBytes request{};

    // The answer's first data byte, which the identify and threshold reads require to be set.
    std::uint8_t FirstDataByte() const { return request[layout::ScsiDiskRequest::data]; }
    void CopyData(std::uint8_t* block) const {
        std::copy_n(request.begin() + layout::ScsiDiskRequest::data, kAtaBlockSize, block);
    }
};

ScsiDiskExchange SendScsiDiskRequest(int scsiPort, std::uint8_t targetId, AtaOperation operation) {
    ScsiDiskExchange exchange;
    platform::ScopedHandle port(GetScsiPortHandle(scsiPort));
    if (!port) return exchange;
    exchange.request = BuildScsiDiskRequest(operation, targetId);
    DWORD returned = 0;
    // The input without its bBuffer byte goes in; the whole block is offered for the answer.
    exchange.result = platform::DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, exchange.request.data(),
                                                layout::ScsiDiskRequest::inputSize, exchange.request.data(),
                                                layout::ScsiDiskRequest::size, &returned);
    return exchange;
}

}  // namespace

BOOL CAtaSmart::DoIdentifyDeviceScsi(int scsiPort, BYTE scsiTargetId, BYTE* data) {
    if (data == nullptr) return FALSE;
    const ScsiDiskExchange exchange = SendScsiDiskRequest(scsiPort, scsiTargetId, AtaOperation::IdentifyDevice);
    if (!exchange.result || exchange.FirstDataByte() == 0) return FALSE;
    exchange.CopyData(data);
    return TRUE;
}

// The data is taken whatever its content.
BOOL CAtaSmart::GetSmartAttributeScsi(int scsiPort, BYTE scsiTargetId, ATA_SMART_INFO& asi) {
    const ScsiDiskExchange exchange = SendScsiDiskRequest(scsiPort, scsiTargetId, AtaOperation::SmartReadData);
    if (!exchange.result) return FALSE;
    exchange.CopyData(asi.SmartReadData);
    return FillSmartData(asi);
}

BOOL CAtaSmart::GetSmartThresholdScsi(int scsiPort, BYTE scsiTargetId, ATA_SMART_INFO& asi) {
    const ScsiDiskExchange exchange =
        SendScsiDiskRequest(scsiPort, scsiTargetId, AtaOperation::SmartReadThresholds);
    if (!exchange.result || exchange.FirstDataByte() == 0) return FALSE;
    exchange.CopyData(asi.SmartReadThreshold);
    return FillSmartThreshold(asi);
}

BOOL CAtaSmart::ControlSmartStatusScsi(int scsiPort, BYTE scsiTargetId) {
    return SendScsiDiskRequest(scsiPort, scsiTargetId, AtaOperation::SmartEnableOperations).result;
}

}  // namespace oculon
