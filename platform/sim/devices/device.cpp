/*
 * Gives every device default answers: Open and Seek return 0, while Control, Read and Write fail
 * as an invalid function, so a subclass overrides only what it supports.
 */
#include "sim/devices/device.h"

namespace sim {

DWORD Device::Open(DWORD, DWORD, DWORD) { return 0; }

IoResult Device::Control(DWORD, std::span<const std::uint8_t>, std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

DWORD Device::Seek(std::uint64_t) { return 0; }

IoResult Device::Read(std::uint64_t, std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

IoResult Device::Write(std::uint64_t, std::span<const std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

}  // namespace sim
