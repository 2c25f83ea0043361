// Standard access rights that every kind of object shares.
#pragma once

#include "platform/types.h"

namespace platform {

inline constexpr DWORD DELETE = 0x00010000u;
// Asks for whatever access the caller may be granted.
inline constexpr DWORD MAXIMUM_ALLOWED = 0x02000000u;

}  // namespace platform
