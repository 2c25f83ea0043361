// Allocations of the simulated machine's programs, which are 32-bit processes.
#include <new>

#include "platform/memory.h"

namespace platform {
namespace {

// The user address space of a 32-bit process: no block can be larger, whatever the host has.
constexpr std::size_t kLargestBlock = 0x7FFF0000;

}  // namespace

std::unique_ptr<BYTE[]> AllocateZeroedBytes(std::size_t size) {
    if (size > kLargestBlock) return nullptr;
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]());
}

}  // namespace platform
