// The MegaRAID transport's controller command, for the scan of a controller's physical disks.
// The disk commands are members of CAtaSmart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/types.h"

namespace oculon {

// Fetches the physical-disk list of the controller on an open port into `list`, whose size
// the request announces: as much of the returned list as the controller reports, never more
// than `list` holds. The number of bytes copied; none when the reply does not count.
std::optional<std::size_t> GetMegaRaidPhysicalDiskList(platform::HANDLE port, std::span<std::uint8_t> list);

}  // namespace oculon
