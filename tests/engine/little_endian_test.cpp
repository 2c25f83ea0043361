// The little-endian readers of requests, replies and drive data: a field is read low byte
// first, and never past the end of the bytes it is read from.
#include "engine/wire/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

namespace {

TEST(LittleEndian, FieldsAreReadLowByteFirstAndOnlyInsideTheirBytes) {
    // The bytes past the span stand right behind it, so that a read past its end would show.
    const std::array<std::uint8_t, 10> buffer{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB};
    const std::span<const std::uint8_t> bytes = std::span(buffer).first(8);
    const struct {
        std::size_t offset;
        std::size_t width;
        std::uint64_t value;
    } cases[] = {
        {0, 2, 0x0201},
        {3, 3, 0x060504},
        {4, 4, 0x08070605},
        {0, 8, 0x0807060504030201},
        {6, 4, 0x0807},  // runs past the end: only the two bytes inside
        {8, 2, 0},
        {100, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oculon::ReadLe(bytes, c.offset, c.width), c.value) << c.offset << "+" << c.width;
    }
    EXPECT_EQ(oculon::ReadLe16(bytes, 1), 0x0302);
    EXPECT_EQ(oculon::ReadLe32(bytes, 5), 0x080706u);
    EXPECT_EQ(oculon::ReadLe64(bytes, 0), 0x0807060504030201u);
    // A field is at most eight bytes wide, however many the span holds.
    EXPECT_EQ(oculon::ReadLe(buffer, 0, 10), 0x0807060504030201u);
}

}  // namespace
