// The Windows version test of the engine.
#pragma once

#include <cstdint>

namespace oculon {

// True when the running Windows is at least major.minor with that service pack; a higher
// major version wins whatever the minor version and service pack.
bool IsWindowsVersionOrGreater(std::uint16_t majorVersion, std::uint16_t minorVersion,
                               std::uint16_t servicePackMajor);

}  // namespace oculon
