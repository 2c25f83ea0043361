// Allocations whose size comes from a device: a failure is a result.
#include <new>

#include "platform/memory.h"

namespace platform {

std::unique_ptr<BYTE[]> AllocateZeroedBytes(std::size_t size) {
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]());
}

}  // namespace platform
