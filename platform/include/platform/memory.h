// Buffers whose size a device hands the caller: more than the process can have is a result,
// not an exception.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/types.h"

namespace platform {

// size zeroed bytes; none when the process cannot have a block that large.
std::unique_ptr<BYTE[]> AllocateZeroedBytes(std::size_t size);

}  // namespace platform
