#pragma once
// Text pixel maps: the source form of every picture.
//
// Format: optional '#' comment lines at the top, then one line per row (top row first) with
// one character per pixel, the screen grey level as a hexadecimal digit: '0' white .. 'f' black
// (lower case). Every row has the same length; no blank lines.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct Size {
    int width = 0;
    int height = 0;
};

// A picture as screen grey levels, 0 white .. 15 black, row 0 at the top.
struct PixelMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> levels;  // row-major, width * height entries

    std::uint8_t at(int x, int y) const {
        return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// "WIDTHxHEIGHT", both positive; anything else is a ToolError quoting the text.
Size parse_size(std::string_view text);

// Reads a map that must be exactly `expected` in size; `name` labels error messages.
PixelMap parse_pixmap(std::istream &in, const std::string &name, Size expected);
PixelMap read_pixmap(const std::string &path, Size expected);

// The picture turned clockwise by quarter_turns * 90 degrees (any integer, taken modulo 4).
PixelMap rotate_clockwise(const PixelMap &map, int quarter_turns);

}  // namespace tools
