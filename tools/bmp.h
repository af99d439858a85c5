#pragma once
// 4-bit BMP files in the form the firmware reads: BITMAPFILEHEADER (14 bytes), BITMAPINFOHEADER
// (40 bytes), a 16-entry grey palette, pixel data at offset 118, rows stored bottom row first,
// each row width / 2 bytes, the left pixel in the high nibble.
//
// The firmware complements every byte it copies, so a screen level L is stored as 15 - L.
// Palette entry v is the grey of screen level 15 - v, so an ordinary viewer shows the picture
// as the panel does.

#include <cstdint>
#include <vector>

#include "pixmap.h"

namespace tools {

inline constexpr std::uint32_t kBmpPixelDataOffset = 14 + 40 + 16 * 4;
static_assert(kBmpPixelDataOffset == 118);

// The width must be a multiple of 8, so that every row is a whole BMP row with no padding.
std::vector<std::uint8_t> encode_bmp4(const PixelMap &map);

}  // namespace tools
