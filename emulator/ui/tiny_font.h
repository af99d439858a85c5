// A tiny bitmap font, drawn for this program, for the text the window shows (labels, key help,
// console lines): the printable ASCII characters, each seven rows of five pixels.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo::tiny_font {

inline constexpr unsigned kWidth = 5, kHeight = 7;
// One row per byte, top row first; bit 4 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, kHeight>;

// The glyph of `c`; that of '?' for a character outside printable ASCII.
const Glyph &glyph(char c);

}  // namespace tarvo::tiny_font
