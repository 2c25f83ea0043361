// The CSMI transport: requests to a RAID driver on "\\.\ScsiN:", and ATA commands to the SATA
// drive on one of its phys through the STP pass-through.
#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "engine/ata_smart.h"
#include "engine/wire/csmi_layouts.h"
#include "engine/diagnostic_log.h"
#include "platform/device.h"
#include "engine/transports/scsi_port.h"

namespace oculon {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;

// A CSMI request uses the same "\\.\ScsiN:" handle as the other port transports.
platform::HANDLE CAtaSmart::GetCsmiHandle(int scsiPort) { return GetScsiPortHandle(scsiPort); }

// Fails without sending for a control code with no CSMI signature, a null buffer, or a size
// smaller than the SRB header. The header is written into the caller's buffer, announcing
// everything after it as data. For example, the header size plus 100 announces 100 bytes. Success
// is judged by CsmiRequestCounts from both the call's result and its error code.
BOOL CAtaSmart::CsmiIoctl(platform::HANDLE handle, DWORD controlCode, void* buffer, int size) {
    const auto signature = CsmiSignature(controlCode);
    if (!signature || buffer == nullptr || size < static_cast<int>(layout::SrbIoControl::size)) return FALSE;
    const auto length = static_cast<DWORD>(size);
    PutSrbIoControl(std::span(static_cast<std::uint8_t*>(buffer), length), *signature, kCsmiTimeOutSeconds,
                    controlCode, 0, length - layout::SrbIoControl::size);
    DWORD returned = 0;
    const BOOL result =
        platform::DeviceIoControl(handle, IOCTL_SCSI_MINIPORT, buffer, length, buffer, length, &returned);
    const DWORD error = result ? platform::ERROR_SUCCESS : platform::GetLastError();
    return CsmiRequestCounts(result, error) ? TRUE : FALSE;
}

namespace {

// One STP pass-through with those registers to the device on that phy, moving length bytes
// into buffer (when it is not null) on success.
BOOL SendStpPassThrough(int scsiPort, const BYTE* phyEntity, const AtaRegisters& registers, BYTE* buffer, int length) {
    using layout::CsmiStpPassThrough;
    // Caps length so that SizeFor(length) still fits in an int, because the size is later passed
    // to CsmiIoctl as an int. Negative lengths are refused.
    constexpr int kLongestData = std::numeric_limits<int>::max() - static_cast<int>(CsmiStpPassThrough::SizeFor(0));
    if (phyEntity == nullptr || length < 0 || length > kLongestData) return FALSE;
    platform::ScopedHandle port(CAtaSmart::GetCsmiHandle(scsiPort));
    if (!port) return FALSE;
    const std::size_t size = CsmiStpPassThrough::SizeFor(static_cast<std::size_t>(length));
    // The request is zero-filled, and an allocation that fails yields null and returns FALSE
    // instead of throwing.
    const std::unique_ptr<std::uint8_t[]> request(new (std::nothrow) std::uint8_t[size]());
    if (request == nullptr) return FALSE;
    PutCsmiStpPassThrough(std::span(request.get(), size), CsmiPhyEntityBytes(phyEntity, layout::CsmiPhyEntity::size),
                          registers, static_cast<DWORD>(length));
    if (!CAtaSmart::CsmiIoctl(port.get(), CC_CSMI_SAS_STP_PASSTHRU, request.get(), static_cast<int>(size))) {
        return FALSE;
    }
    // The port is closed before the copy, which only reads the request buffer.
    port.reset();
    // With a null buffer or a length of 0, only the command is sent. Otherwise buffer must hold
    // length bytes, taken from the data area of the reply.
    if (buffer != nullptr && length != 0) std::copy_n(request.get() + CsmiStpPassThrough::data, length, buffer);
    return TRUE;
}

// One operation: one block into buffer, or no data for the enable.
BOOL SendOperationCsmi(int scsiPort, const BYTE* phyEntity, AtaOperation operation, BYTE* buffer) {
    // Block-reading operations ask for kAtaBlockSize bytes; the others ask for none, and buffer is
    // then ignored.
    return SendStpPassThrough(scsiPort, phyEntity, RegistersOf(operation), buffer,
                              ReadsBlock(operation) ? static_cast<int>(kAtaBlockSize) : 0);
}

}  // namespace

// Raw command and feature codes with a caller-chosen length, checked as in SendStpPassThrough.
BOOL CAtaSmart::SendAtaCommandCsmi(int scsiPort, const BYTE* phyEntity, BYTE command, BYTE features, BYTE* buffer,
                                   int length) {
    return SendStpPassThrough(scsiPort, phyEntity, RegistersOfCodes(command, features), buffer, length);
}

BOOL CAtaSmart::DoIdentifyDeviceCsmi(int scsiPort, const BYTE* phyEntity, BYTE* data) {
    WriteDiagnosticLine(L"DoIdentifyDeviceCsmi");
    return SendOperationCsmi(scsiPort, phyEntity, AtaOperation::IdentifyDevice, data);
}

BOOL CAtaSmart::GetSmartAttributeCsmi(int scsiPort, const BYTE* phyEntity, ATA_SMART_INFO& asi) {
    WriteDiagnosticLine(L"GetSmartAttributeCsmi");
    // FillSmartData runs only after the read succeeded and has filled SmartReadData.
    if (!SendOperationCsmi(scsiPort, phyEntity, AtaOperation::SmartReadData, asi.SmartReadData)) return FALSE;
    WriteDiagnosticLine(L"FillSmartData");
    return FillSmartData(asi);
}

BOOL CAtaSmart::GetSmartThresholdCsmi(int scsiPort, const BYTE* phyEntity, ATA_SMART_INFO& asi) {
    WriteDiagnosticLine(L"GetSmartThresholdCsmi");
    if (!SendOperationCsmi(scsiPort, phyEntity, AtaOperation::SmartReadThresholds, asi.SmartReadThreshold)) {
        return FALSE;
    }
    WriteDiagnosticLine(L"FillSmartThreshold");
    return FillSmartThreshold(asi);
}

BOOL CAtaSmart::ControlSmartStatusCsmi(int scsiPort, const BYTE* phyEntity) {
    WriteDiagnosticLine(L"ControlSmartStatusCsmi");
    return SendOperationCsmi(scsiPort, phyEntity, AtaOperation::SmartEnableOperations, nullptr);
}

}  // namespace oculon
