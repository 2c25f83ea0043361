/*
 * Answers one private miniport request. When the signature and control code match, it reads a
 * 16-bit port number at byte 28 of the buffer, runs a fixed command on the drive attached there
 * and copies up to 512 bytes of its reply to byte 52.
 */
#include "sim/devices/silicon_image_controller.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

constexpr DWORD kIdentify = 0x42008;
constexpr std::size_t kPort = 28;  // 16 bits
constexpr std::size_t kData = 52;
constexpr std::size_t kBlockSize = 512;

}  // namespace

void SiliconImageController::Attach(std::uint16_t port, std::shared_ptr<AtaDrive> drive) {
    // A second drive on the same port replaces the first.
    drives_[port] = std::move(drive);
}

IoResult SiliconImageController::Miniport(const Request& request) {
    if (request.signature != MakeSignature("CMD_IDE ") || request.controlCode != kIdentify) {
        return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
    const std::span<std::uint8_t> buffer = request.buffer;
    // The buffer must reach through the data block: 52 + 512 = 564 bytes.
    if (buffer.size() < kData + kBlockSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    const auto drive = drives_.find(wire::Le16(buffer, kPort));
    if (drive == drives_.end()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    // The driver addresses the drive itself; the request carries no registers.
    const AtaReply reply = drive->second->Execute({0, 0, 0, 0, 0, 0xA0, 0xEC});
    if (!reply.MovesData()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    std::copy_n(reply.data.begin(), std::min(reply.data.size(), kBlockSize), buffer.begin() + kData);
    // Success reports the whole buffer as returned, however much the drive gave.
    return IoResult::Success(static_cast<DWORD>(buffer.size()));
}

}  // namespace sim
