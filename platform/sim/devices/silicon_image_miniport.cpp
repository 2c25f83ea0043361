#include "sim/devices/silicon_image_miniport.h"

#include <algorithm>

#include "miniport_buffer.h"
#include "sim/devices/ata_drive.h"
#include "wire_fields.h"

namespace sim {
namespace {

constexpr DWORD kIdentify = 0x42008;
constexpr std::size_t kPort = 28;  // 16 bits
constexpr std::size_t kData = 52;
constexpr std::size_t kBlockSize = 512;

// The drive on a port of the controller: the first one on that path.
std::shared_ptr<AtaDrive> DriveOn(const ScsiPort& port, std::uint16_t controllerPort) {
    for (const auto& [address, disk] : port.Targets()) {
        if (address.path == controllerPort) return miniport::AtaDriveOf(disk);
    }
    return nullptr;
}

}  // namespace

// The errors of a request the driver cannot carry out are assumed, not seen on a real machine.
IoResult SiliconImageMiniport::Miniport(ScsiPort& port, const MiniportRequest& request) {
    if (!miniport::SignatureIs(request, "CMD_IDE ") || request.controlCode != kIdentify) {
        return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
    return miniport::InSystemBuffer(request, [&](std::span<std::uint8_t> buffer) {
        if (buffer.size() < kData + kBlockSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
        const std::shared_ptr<AtaDrive> drive = DriveOn(port, wire::Le16(buffer, kPort));
        if (drive == nullptr) return IoResult::Failure(platform::ERROR_IO_DEVICE);
        // The driver addresses the drive itself; the request carries no registers.
        const AtaReply reply = drive->Execute({0, 0, 0, 0, 0, 0xA0, 0xEC});
        if (!reply.MovesData()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
        std::copy_n(reply.data.begin(), std::min(reply.data.size(), kBlockSize), buffer.begin() + kData);
        return IoResult::Success(static_cast<DWORD>(buffer.size()));
    });
}

}  // namespace sim
