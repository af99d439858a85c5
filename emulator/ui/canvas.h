// A picture in host memory that the window's contents are drawn into, then shown as one texture
// and written out whole for a window screenshot. Drawing is clipped to the canvas.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr std::uint32_t argb() const { return 0xff000000u | (r << 16) | (g << 8) | b; }
    bool operator==(const Rgb &) const = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    constexpr bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    constexpr int centre_x() const { return x + w / 2; }
    constexpr int centre_y() const { return y + h / 2; }
};

class Canvas {
public:
    Canvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels as 0xAARRGGBB words, row-major, top row first.
    std::span<const std::uint32_t> pixels() const { return pixels_; }
    Rgb at(int x, int y) const;

    void fill(const Rect &r, Rgb colour);
    void outline(const Rect &r, int thickness, Rgb colour);
    void disc(int centre_x, int centre_y, int radius, Rgb colour);
    // Text in the tiny font, each font pixel drawn as scale x scale, the top-left corner at (x, y).
    void text(int x, int y, std::string_view s, int scale, Rgb colour);
    static int text_width(std::string_view s, int scale);
    // The distance from one character to the next.
    static int glyph_advance(int scale);
    static int text_height(int scale);

    // Writes the canvas as an 8-bit RGB PNG; false if the file cannot be written.
    bool write_png(const std::filesystem::path &file) const;

private:
    void put(int x, int y, Rgb colour);

    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace tarvo
