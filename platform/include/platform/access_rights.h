// Standard access rights that every kind of object shares.
#pragma once

#include "platform/types.h"

namespace platform {

inline constexpr DWORD DELETE = 0x00010000u;
// Asks for whatever access the caller may be granted.
inline constexpr DWORD MAXIMUM_ALLOWED = 0x02000000u;
// Generic rights, which each kind of object maps to rights of its own.
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;

}  // namespace platform
