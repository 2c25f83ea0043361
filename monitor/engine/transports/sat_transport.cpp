// SCSI/ATA translation and the USB bridge commands: one ATA command wrapped in the command
// block of the drive's bridge family and sent with the SCSI pass-through request.
#include <algorithm>
#include <cwchar>
#include <span>
#include <string>

#include "engine/ata_smart.h"
#include "engine/wire/bridge_command_blocks.h"
#include "engine/diagnostic_log.h"
#include "engine/transports/physical_drive_transport.h"
#include "platform/device.h"
#include "engine/wire/request_layouts.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

// One exchange with the bridge, and how far it got.
struct BridgeExchange {
    enum class Outcome { NotOpened, NoCommandBlock, Sent };
    Outcome outcome = Outcome::NotOpened;
    BOOL result = FALSE;
    DWORD returned = 0;
    DWORD error = 0;  // the system error code right after the request
    ScsiPassThroughBytes request{};

    std::span<const std::uint8_t, kAtaBlockSize> Data() const {
        return std::span<const std::uint8_t, kAtaBlockSize>(request.data() + layout::ScsiPassThroughRequest::data,
                                                            kAtaBlockSize);
    }
};

// The output length of a request that moves one block: the request up to its data, and the block.
constexpr DWORD kDataReplyLength = layout::ScsiPassThroughRequest::data + kAtaBlockSize;

BridgeExchange SendBridgeCommand(int physicalDriveId, std::uint8_t target, int commandType, AtaOperation operation) {
    BridgeExchange exchange;
    platform::ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive) return exchange;
    const auto block = BuildBridgeCommandBlock(commandType, operation, target);
    if (!block) {
        exchange.outcome = BridgeExchange::Outcome::NoCommandBlock;
        return exchange;
    }
    const DWORD transferLength = ReadsBlock(operation) ? kAtaBlockSize : 0;
    exchange.request = BuildScsiPassThrough(block->View(), transferLength);
    exchange.outcome = BridgeExchange::Outcome::Sent;
    // The header goes in; the header, sense and data come back.
    exchange.result = platform::DeviceIoControl(drive.get(), IOCTL_SCSI_PASS_THROUGH, exchange.request.data(),
                                                layout::ScsiPassThrough::size, exchange.request.data(),
                                                layout::ScsiPassThroughRequest::data + transferLength,
                                                &exchange.returned);
    exchange.error = platform::GetLastError();
    return exchange;
}

// A data command succeeded only when the whole block came back.
bool ReturnedBlock(const BridgeExchange& exchange) {
    return exchange.outcome == BridgeExchange::Outcome::Sent && exchange.result && exchange.returned == kDataReplyLength;
}

bool AllZero(std::span<const std::uint8_t, kAtaBlockSize> data) {
    return std::all_of(data.begin(), data.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::wstring Hex8(DWORD value) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

BOOL CAtaSmart::DoIdentifyDeviceSat(int physicalDriveId, BYTE target, BYTE* data, int commandType) {
    WriteDiagnosticLine(L"DoIdentifyDeviceSat pd=" + std::to_wstring(physicalDriveId) +
                        L", tt=" + std::to_wstring(target) + L", ct=" + std::to_wstring(commandType));
    if (data == nullptr) {
        WriteDiagnosticLine(L"data == NULL");
        return FALSE;
    }
    std::fill_n(data, kAtaBlockSize, BYTE{0});

    const BridgeExchange exchange =
        SendBridgeCommand(physicalDriveId, target, commandType, AtaOperation::IdentifyDevice);
    switch (exchange.outcome) {
        case BridgeExchange::Outcome::NotOpened:
            WriteDiagnosticLine(L"! hIoCtrl || hIoCtrl == INVALID_HANDLE_VALUE");
            return FALSE;
        case BridgeExchange::Outcome::NoCommandBlock:
            WriteDiagnosticLine(L"COMMAND_TYPE_UNKNOWN");
            return FALSE;
        case BridgeExchange::Outcome::Sent: break;
    }
    if (!ReturnedBlock(exchange)) {
        WriteDiagnosticLine(L"bRet == FALSE || dwReturned != length / Error Coce: " + Hex8(exchange.error));
        return FALSE;
    }
    if (AllZero(exchange.Data())) {
        WriteDiagnosticLine(L"count=0");
        return FALSE;
    }
    std::copy(exchange.Data().begin(), exchange.Data().end(), data);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeSat(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi) {
    const BridgeExchange exchange =
        SendBridgeCommand(physicalDriveId, target, asi.CommandType, AtaOperation::SmartReadData);
    if (!ReturnedBlock(exchange) || AllZero(exchange.Data())) return FALSE;
    std::copy(exchange.Data().begin(), exchange.Data().end(), asi.SmartReadData);
    return FillSmartData(asi);
}

// Unlike the data, a threshold block of zeros is taken as it is.
BOOL CAtaSmart::GetSmartThresholdSat(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi) {
    const BridgeExchange exchange =
        SendBridgeCommand(physicalDriveId, target, asi.CommandType, AtaOperation::SmartReadThresholds);
    if (!ReturnedBlock(exchange)) return FALSE;
    std::copy(exchange.Data().begin(), exchange.Data().end(), asi.SmartReadThreshold);
    return FillSmartThreshold(asi);
}

BOOL CAtaSmart::ControlSmartStatusSat(int physicalDriveId, BYTE target, int commandType) {
    const BridgeExchange exchange =
        SendBridgeCommand(physicalDriveId, target, commandType, AtaOperation::SmartEnableOperations);
    return exchange.outcome == BridgeExchange::Outcome::Sent ? exchange.result : FALSE;
}

}  // namespace oculon
