/*
 * Checks the 4-bit BMP encoder on small pixel maps, reading the bytes back with little-endian
 * helpers. One test checks the header and palette, one the packed pixel bytes, and the last
 * decodes a whole file back to the levels it was made from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmp.h"

namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t> &file, std::size_t offset) {
    // The top byte is cast before its shift because, promoted to int, a value of 0x80 or more
    // would reach the sign bit.
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
           static_cast<std::uint32_t>(file[offset + 3]) << 24;
}

std::uint16_t u16_at(const std::vector<std::uint8_t> &file, std::size_t offset) {
    return static_cast<std::uint16_t>(file[offset] | file[offset + 1] << 8);
}

// 8 x 2: the top row holds levels 0..7, the bottom row 8..15.
tools::PixelMap two_row_map() {
    tools::PixelMap map{8, 2, {}};
    for (std::uint8_t level = 0; level < 16; ++level)
        map.levels.push_back(level);
    return map;
}

TEST(Bmp4, HeaderPutsPixelDataAtOffset118) {
    auto file = tools::encode_bmp4(two_row_map());
    // 118 is 14 + 40 header bytes plus 16 palette entries of 4; a wrong size stops the test before
    // the fixed offsets are read.
    ASSERT_EQ(file.size(), 118u + 8u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32_at(file, 2), file.size()) << "file size";
    EXPECT_EQ(u32_at(file, 10), 118u) << "pixel data offset";
    EXPECT_EQ(u32_at(file, 14), 40u) << "info header size";
    EXPECT_EQ(u32_at(file, 18), 8u) << "width";
    EXPECT_EQ(u32_at(file, 22), 2u) << "height, positive: bottom row first";
    EXPECT_EQ(u16_at(file, 26), 1u) << "planes";
    EXPECT_EQ(u16_at(file, 28), 4u) << "bits per pixel";
    EXPECT_EQ(u32_at(file, 30), 0u) << "compression";
    EXPECT_EQ(u32_at(file, 34), 8u) << "image size";
    for (std::size_t v = 0; v < 16; ++v)
        EXPECT_EQ(u32_at(file, 54 + 4 * v), 0x111111u * v) << "palette entry " << v;
}

TEST(Bmp4, StoresBottomRowFirstComplementedWithLeftPixelHigh) {
    auto file = tools::encode_bmp4(two_row_map());
    // Screen levels 8,9 | 10,11 | ... of the bottom row come first, as 15 - level.
    const std::vector<std::uint8_t> want = {0x76, 0x54, 0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98};
    // Levels 8 and 9 become 7 and 6, packed as 0x76; the top row's 0 and 1 give 0xFE.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 118, file.end()), want);
}

TEST(Bmp4, FirmwareCopyOfTheFileShowsTheMapUnchanged) {
    tools::PixelMap map{16, 3, {}};
    for (int i = 0; i < 48; ++i)
        map.levels.push_back(static_cast<std::uint8_t>((i * 7) % 16));
    auto file = tools::encode_bmp4(map);
    // Read it as the board does: offset from bytes 10..13, rows bottom first, bytes complemented.
    std::uint32_t data = u32_at(file, 10);
    for (int stored = 0; stored < map.height; ++stored) {
        int y = map.height - 1 - stored;
        for (int x = 0; x < map.width; ++x) {
            // Sixteen pixels fill 8 bytes, a multiple of four, so rows need no padding. Levels 0
            // and 7 are stored as 0xF8 and complement to 0x07.
            std::uint8_t byte = static_cast<std::uint8_t>(~file[data + stored * 8 + x / 2]);
            int level = x % 2 == 0 ? byte >> 4 : byte & 0xF;
            EXPECT_EQ(level, map.at(x, y)) << "pixel (" << x << ", " << y << ")";
        }
    }
}

}  // namespace
