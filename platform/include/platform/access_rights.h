// Standard access rights that every kind of object shares.
#pragma once

#include "platform/types.h"

namespace platform {

inline constexpr DWORD DELETE = 0x00010000u;

}  // namespace platform
