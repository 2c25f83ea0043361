/*
 * Helpers shared by the miniport personalities. One checks a request's zero-padded signature. One
 * finds the ATA drive beneath a port's disk. One runs an answer on a scratch buffer that starts as
 * a copy of the input and whose reported bytes are copied back to the output.
 */
#include "miniport_buffer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sim/devices/ata_drive.h"
#include "sim/devices/disk_lower_layer.h"

namespace sim::miniport {

bool SignatureIs(const MiniportRequest& request, std::string_view text) {
    std::string padded(text);
    // Resizing pads a shorter text with zeros and cuts a longer one to eight bytes.
    padded.resize(8, '\0');
    return request.signature == padded;
}

IoResult InSystemBuffer(const MiniportRequest& request, const std::function<IoResult(std::span<std::uint8_t>)>& answer) {
    // The port has checked that the request fits the larger of the two buffers.
    std::vector<std::uint8_t> system(std::max(request.in.size(), request.out.size()));
    std::copy(request.in.begin(), request.in.end(), system.begin());
    IoResult result = answer(std::span(system).first(kHeaderSize + request.length));
    if (!result.ok) return result;
    // The reported count is capped at the output size, so the copy below never writes past
    // request.out.
    result.bytes = std::min<DWORD>(result.bytes, static_cast<DWORD>(request.out.size()));
    std::copy_n(system.begin(), result.bytes, request.out.begin());
    return result;
}

std::shared_ptr<AtaDrive> AtaDriveOf(const std::shared_ptr<PhysicalDisk>& disk) {
    return disk == nullptr ? nullptr : disk->LowerLayer()->Ata();
}

}  // namespace sim::miniport
