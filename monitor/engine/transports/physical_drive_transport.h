// The physical-drive transport: ATA commands sent to "\\.\PhysicalDriveN" through the ATA
// pass-through request or the SMART requests. The commands themselves are members of
// CAtaSmart; the opener is shared with the other transports that reach a physical drive.
#pragma once

#include "platform/types.h"

namespace oculon {

// "\\.\PhysicalDrive%d" of the low 8 bits of the number, opened for device requests (read
// and write access, shared read and write). Null and INVALID_HANDLE_VALUE both mean failure.
platform::HANDLE GetIoCtrlHandle(int physicalDriveId);

// Spins a drive up by reading its first sector; nothing for a negative number.
void WakeUp(int physicalDriveId);

}  // namespace oculon
