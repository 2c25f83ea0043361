/*
 * Builds the path of SCSI port N and opens it with the read and write access that device requests
 * need; the caller owns the returned handle.
 */
#include "engine/transports/scsi_port.h"

#include "platform/device.h"

namespace oculon {

// Port 2 gives \\.\Scsi2:, with the trailing colon.
std::wstring ScsiPortPath(int scsiPort) { return L"\\\\.\\Scsi" + std::to_wstring(scsiPort) + L":"; }

platform::HANDLE OpenForDeviceRequests(const std::wstring& path) {
    return platform::CreateFileW(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                 platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING, 0);
}

platform::HANDLE GetScsiPortHandle(int scsiPort) { return OpenForDeviceRequests(ScsiPortPath(scsiPort)); }

}  // namespace oculon
