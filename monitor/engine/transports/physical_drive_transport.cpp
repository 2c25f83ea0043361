#include "engine/transports/physical_drive_transport.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "engine/ata_smart.h"
#include "engine/diagnostic_log.h"
#include "platform/device.h"
#include "engine/wire/request_layouts.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::ScopedHandle;
using platform::TRUE;

// The log texts of one command on the two roads.
struct CommandTexts {
    const wchar_t* passThrough;
    const wchar_t* smartRequest;
};

constexpr CommandTexts kIdentifyTexts{L"SendAtaCommandPd - IDENTIFY_DEVICE (ATA_PASS_THROUGH)",
                                      L"SendAtaCommandPd - IDENTIFY_DEVICE"};
constexpr CommandTexts kReadDataTexts{L"SendAtaCommandPd - SMART_READ_DATA (ATA_PASS_THROUGH)",
                                      L"SendAtaCommandPd - SMART_READ_DATA"};
constexpr CommandTexts kReadThresholdsTexts{L"SendAtaCommandPd - SMART_READ_THRESHOLDS (ATA_PASS_THROUGH)",
                                            L"SendAtaCommandPd - SMART_READ_THRESHOLDS"};
constexpr CommandTexts kEnableTexts{L"SendAtaCommandPd - SMART_CONTROL_STATUS (ATA_PASS_THROUGH)",
                                    L"SendAtaCommandPd - SMART_CONTROL_STATUS"};

// Byte 54, the first of the model number field (words 27 to 46).
constexpr std::size_t kModelFieldFirstByte = 54;

using Block = std::span<std::uint8_t, kAtaBlockSize>;

bool UsesAtaPassThrough(const CAtaSmart& smart) { return smart.IsAtaPassThrough && smart.IsAtaPassThroughSmart; }

// The registers of a SMART request: every command carries count and number 1, IDENTIFY too.
AtaRegisters SmartRequestRegisters(AtaOperation operation, std::uint8_t target) {
    AtaRegisters registers = ForDevice(RegistersOf(operation), target);
    registers.sectorCount = 1;
    registers.sectorNumber = 1;
    return registers;
}

// One ATA pass-through request with that task file, moving dataSize bytes into data (when
// both are nonzero) on success.
BOOL SendAtaPassThrough(int physicalDriveId, const AtaRegisters& taskFile, BYTE* data, DWORD dataSize) {
    // The request has room for one block; a larger transfer would run past it.
    if (dataSize > layout::AtaPassThroughRequest::dataCapacity) return FALSE;
    ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive) return FALSE;
    AtaPassThroughBytes request = BuildAtaPassThrough(taskFile, dataSize);
    const DWORD length = layout::AtaPassThroughRequest::data + dataSize;
    DWORD returned = 0;
    const BOOL result =
        platform::DeviceIoControl(drive.get(), IOCTL_ATA_PASS_THROUGH, request.data(), length, request.data(), length, &returned);
    drive.reset();
    if (result && dataSize != 0 && data != nullptr) {
        std::copy_n(request.begin() + layout::AtaPassThroughRequest::data, dataSize, data);
    }
    return result;
}

// The pass-through of one operation to the drive at target: one block into data, or no data.
BOOL SendOperationPassThrough(int physicalDriveId, std::uint8_t target, AtaOperation operation, BYTE* data) {
    return SendAtaPassThrough(physicalDriveId, ForDevice(RegistersOf(operation), target), data,
                              ReadsBlock(operation) ? kAtaBlockSize : 0);
}

// One SMART_RCV_DRIVE_DATA request; the block receives the data only when the driver
// returned all of it.
bool ReceiveDriveData(int physicalDriveId, const AtaRegisters& registers, const wchar_t* logText, Block block) {
    ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive) return false;
    constexpr DWORD kOutSize = layout::SendCmdOutParams::bBuffer + kAtaBlockSize;
    std::array<std::uint8_t, kOutSize> out{};
    const SendCmdInParamsBytes in = BuildSendCmdInParams(kAtaBlockSize, registers);
    WriteDiagnosticLine(logText);
    DWORD returned = 0;
    const BOOL result = platform::DeviceIoControl(drive.get(), SMART_RCV_DRIVE_DATA, in.data(), in.size(), out.data(),
                                                  kOutSize, &returned);
    drive.reset();
    if (!result || returned != kOutSize) return false;
    std::copy_n(out.begin() + layout::SendCmdOutParams::bBuffer, kAtaBlockSize, block.begin());
    return true;
}

// A SMART read on the road the switches choose, falling back to the SMART request; the
// block is written only by a read that succeeded.
bool ReadSmartBlockPd(const CAtaSmart& smart, int physicalDriveId, std::uint8_t target, AtaOperation operation,
                      const CommandTexts& texts, Block block) {
    if (UsesAtaPassThrough(smart)) {
        WriteDiagnosticLine(texts.passThrough);
        if (SendOperationPassThrough(physicalDriveId, target, operation, block.data())) return true;
    }
    return ReceiveDriveData(physicalDriveId, SmartRequestRegisters(operation, target), texts.smartRequest, block);
}

}  // namespace

platform::HANDLE GetIoCtrlHandle(int physicalDriveId) {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(physicalDriveId & 0xFF);
    return platform::CreateFileW(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                 platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING, 0);
}

void WakeUp(int physicalDriveId) {
    if (physicalDriveId < 0) return;
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(physicalDriveId);
    ScopedHandle drive(platform::CreateFileW(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                             platform::OPEN_EXISTING, 0));
    if (!drive) return;
    platform::SetFilePointer(drive.get(), 0, nullptr, platform::FILE_BEGIN);
    // Reading the first sector is what spins the drive up; what it holds does not matter.
    std::array<std::uint8_t, kAtaBlockSize> scratch{};
    DWORD read = 0;
    platform::ReadFile(drive.get(), scratch.data(), static_cast<DWORD>(scratch.size()), &read);
}

BOOL CAtaSmart::SendAtaCommandPd(int physicalDriveId, BYTE target, BYTE main, BYTE sub, BYTE* data, DWORD dataSize) {
    return SendAtaPassThrough(physicalDriveId, ForDevice(RegistersOfCodes(main, sub), target), data, dataSize);
}

BOOL CAtaSmart::DoIdentifyDevicePd(int physicalDriveId, BYTE target, BYTE* identify) {
    if (identify == nullptr) return FALSE;
    if (UsesAtaPassThrough(*this)) {
        WriteDiagnosticLine(kIdentifyTexts.passThrough);
        if (SendOperationPassThrough(physicalDriveId, target, AtaOperation::IdentifyDevice, identify) &&
            identify[kModelFieldFirstByte] != 0) {
            return TRUE;
        }
    }
    const Block block(identify, kAtaBlockSize);
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    return ReceiveDriveData(physicalDriveId, SmartRequestRegisters(AtaOperation::IdentifyDevice, target),
                            kIdentifyTexts.smartRequest, block)
               ? TRUE
               : FALSE;
}

BOOL CAtaSmart::GetSmartAttributePd(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi) {
    if (!ReadSmartBlockPd(*this, physicalDriveId, target, AtaOperation::SmartReadData, kReadDataTexts,
                          asi.SmartReadData)) {
        return FALSE;
    }
    return FillSmartData(asi);
}

BOOL CAtaSmart::GetSmartThresholdPd(int physicalDriveId, BYTE target, ATA_SMART_INFO& asi) {
    if (!ReadSmartBlockPd(*this, physicalDriveId, target, AtaOperation::SmartReadThresholds, kReadThresholdsTexts,
                          asi.SmartReadThreshold)) {
        return FALSE;
    }
    return FillSmartThreshold(asi);
}

BOOL CAtaSmart::ControlSmartStatusPd(int physicalDriveId, BYTE target) {
    if (UsesAtaPassThrough(*this)) {
        WriteDiagnosticLine(kEnableTexts.passThrough);
        if (SendOperationPassThrough(physicalDriveId, target, AtaOperation::SmartEnableOperations, nullptr)) {
            return TRUE;
        }
    }
    WriteDiagnosticLine(kEnableTexts.smartRequest);
    ScopedHandle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive) return FALSE;
    const SendCmdInParamsBytes in =
        BuildSendCmdInParams(0, SmartRequestRegisters(AtaOperation::SmartEnableOperations, target));
    std::array<std::uint8_t, layout::SendCmdOutParams::bBuffer> out{};
    DWORD returned = 0;
    // The input without its bBuffer byte.
    return platform::DeviceIoControl(drive.get(), SMART_SEND_DRIVE_COMMAND, in.data(), layout::SendCmdInParams::bBuffer,
                                     out.data(), out.size(), &returned);
}

}  // namespace oculon
