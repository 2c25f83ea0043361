// Sector reads and writes on a physical drive, in runs of 512-byte sectors.
//
// Each call opens the device, transfers and closes it. Every request is positioned at its
// first sector; a request counts as failed when its position cannot be set (it is then not
// made) or when it moves fewer bytes than asked. Paths of more than 19 characters, negative
// counts, runs of 2^32 bytes or more and a missing buffer are refused with 0, unopened.
#pragma once

#include "platform/types.h"

namespace trackio {

using platform::BOOL;
using platform::LONG;
using platform::LONGLONG;

// Reads `count` sectors from sector `first` on into `buffer` (count × 512 bytes). Runs longer
// than 40 sectors go in 40-sector requests; a request that fails is repeated sector by
// sector, and a sector that still cannot be read is left as zeros. The result, nonzero for
// success, is that of the last 40-sector request (or of the whole run when it is shorter),
// and 0 when a final partial chunk fails.
BOOL ReadSectors(const char* devicePath, LONG count, LONGLONG first, void* buffer);

// Writes `count` sectors from `buffer` from sector `first` on, chunked and retried as reads
// are. A run of at most 40 sectors whose single request fails gives the result of the write
// of its last sector alone.
BOOL WriteSectors(const char* devicePath, LONG count, LONGLONG first, const void* buffer);

}  // namespace trackio
