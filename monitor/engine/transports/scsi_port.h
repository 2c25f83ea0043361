// The SCSI port device "\\.\ScsiN:" that the miniport, Silicon Image, CSMI and MegaRAID
// transports send their requests to.
#pragma once

#include <string>

#include "platform/types.h"

namespace oculon {

std::wstring ScsiPortPath(int scsiPort);

// Opened for device requests: read and write access, shared read and write. Null and
// INVALID_HANDLE_VALUE both mean failure.
platform::HANDLE GetScsiPortHandle(int scsiPort);
platform::HANDLE OpenForDeviceRequests(const std::wstring& path);

}  // namespace oculon
