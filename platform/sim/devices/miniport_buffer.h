// The one system buffer that a buffered miniport request is answered in, as the personalities
// of a SCSI port see it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "sim/devices/scsi_port.h"

namespace sim::miniport {

inline constexpr std::size_t kHeaderSize = 28;  // SRB_IO_CONTROL
inline constexpr std::size_t kReturnCode = 20;

// True when the request's eight signature bytes are `text` padded with zeros.
bool SignatureIs(const MiniportRequest& request, std::string_view text);

// Runs `answer` on the header and the Length bytes after it: the input, and zeros where the
// input is shorter. The bytes it returns, counted from the header, reach the output.
IoResult InSystemBuffer(const MiniportRequest& request, const std::function<IoResult(std::span<std::uint8_t>)>& answer);

// The ATA drive at the bottom of a port's disk, or none.
std::shared_ptr<AtaDrive> AtaDriveOf(const std::shared_ptr<PhysicalDisk>& disk);

}  // namespace sim::miniport
