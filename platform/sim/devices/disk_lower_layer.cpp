#include "sim/devices/disk_lower_layer.h"

namespace sim {

IoResult DiskLowerLayer::Control(DWORD, std::span<const std::uint8_t>, std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

// A port that has no such property refuses it as not supported, as Windows' port drivers do.
IoResult DiskLowerLayer::QueryProperty(std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
}

// The class driver refuses failure prediction for a device that offers none as an invalid
// request. (Taken from the class driver's documented behaviour; not seen on a real machine.)
IoResult DiskLowerLayer::PredictFailure(std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

IoResult DiskLowerLayer::Read(std::uint64_t offset, std::span<std::uint8_t> out) { return Media()->Read(offset, out); }

IoResult DiskLowerLayer::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    return Media()->Write(offset, in);
}

}  // namespace sim
