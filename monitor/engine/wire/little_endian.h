// Little-endian fields of a request, a reply or a block of drive data, at byte offsets. A read
// never goes past the end of the span it is given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace oculon {

inline void PutLe16(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value) {
    buffer[offset] = static_cast<std::uint8_t>(value);
    buffer[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) buffer[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The unsigned value of `width` bytes (at most 8) from offset on. Bytes of the field that lie
// past the end of the span are not read and count as zero.
inline std::uint64_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    if (offset >= bytes.size()) return 0;
    const std::size_t available = std::min({width, bytes.size() - offset, std::size_t{8}});
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < available; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

inline std::uint16_t ReadLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(ReadLe(bytes, offset, 2));
}

inline std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(ReadLe(bytes, offset, 4));
}

inline std::uint64_t ReadLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ReadLe(bytes, offset, 8);
}

}  // namespace oculon
