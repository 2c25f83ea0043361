// The MegaRAID transport: one firmware frame per "LSILOGIC" request to the controller on
// "\\.\ScsiN:".
#include "engine/transports/megaraid_transport.h"

#include <algorithm>

#include "engine/ata_smart.h"
#include "engine/wire/megaraid_layouts.h"
#include "platform/device.h"

namespace oculon {
namespace {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::TRUE;
using layout::MegaRaidRequest;

// Sends a request in place; the data length of its reply when the reply counts.
std::optional<DWORD> SendFrame(platform::HANDLE port, MegaRaidBytes& request) {
    // The frame is sent and answered in the same buffer. MegaRaidReplyDataLength decides from the
    // call's result, the returned size and the reply whether it counts.
    DWORD returned = 0;
    const BOOL result = platform::DeviceIoControl(port, IOCTL_SCSI_MINIPORT, request.data(), request.size(),
                                                  request.data(), request.size(), &returned);
    return MegaRaidReplyDataLength(result, returned, request);
}

}  // namespace

std::optional<std::size_t> GetMegaRaidPhysicalDiskList(platform::HANDLE port, std::span<std::uint8_t> list) {
    // The list's size is announced as a DWORD, so a span larger than a DWORD can hold is truncated
    // in the request.
    MegaRaidBytes request = BuildMegaRaidPhysicalDiskList(static_cast<DWORD>(list.size()));
    const auto dataLength = SendFrame(port, request);
    if (!dataLength) return std::nullopt;
    // Takes the smallest of the reported length, the list's size and the frame's data capacity.
    // For example, a reported 600 with a 512-byte list copies 512.
    const std::size_t copied = std::min<std::size_t>({*dataLength, list.size(), MegaRaidRequest::dataCapacity});
    std::copy_n(request.begin() + MegaRaidRequest::data, copied, list.begin());
    return copied;
}

// commandBlock must point to 12 bytes. The port is closed right after the send, before the reply
// is read.
BOOL CAtaSmart::SendPassThroughMegaRaid(int scsiPort, BYTE deviceId, BYTE* buffer, const BYTE* commandBlock) {
    if (commandBlock == nullptr) return FALSE;
    platform::ScopedHandle port(GetCsmiHandle(scsiPort));
    if (!port) return FALSE;
    MegaRaidBytes request =
        BuildMegaRaidPassThrough(deviceId, std::span<const std::uint8_t, 12>(commandBlock, 12));
    const auto dataLength = SendFrame(port.get(), request);
    port.reset();
    if (!dataLength) return FALSE;
    // The caller's buffer holds one block, whatever length the frame reports.
    const std::size_t copied = std::min<std::size_t>(*dataLength, kAtaBlockSize);
    // A null buffer or a reply with no data still returns TRUE.
    if (buffer != nullptr && copied != 0) std::copy_n(request.begin() + MegaRaidRequest::data, copied, buffer);
    return TRUE;
}

// deviceId is narrowed to a byte, so values above 255 wrap.
BOOL CAtaSmart::GetSmartAttributeMegaRaid(int scsiPort, int deviceId, ATA_SMART_INFO& asi) {
    const MegaRaidCommandBlock& block = MegaRaidAtaCommandBlock(AtaOperation::SmartReadData);
    if (!SendPassThroughMegaRaid(scsiPort, static_cast<BYTE>(deviceId), asi.SmartReadData, block.data())) {
        return FALSE;
    }
    return FillSmartData(asi);
}

}  // namespace oculon
