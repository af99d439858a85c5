/*
 * Paints into a pixel array held row by row, one packed 32-bit colour per pixel. Clipping happens
 * in put and fill; discs go through the first, outlines and text through the second, so shapes may
 * reach past the edges. Writing a PNG unpacks the array into separate colour bytes.
 */
#include "ui/canvas.h"

#include <png.h>

#include <algorithm>

#include "ui/tiny_font.h"

namespace tarvo {

namespace {

constexpr int kGlyphAdvance = tiny_font::kWidth + 1;  // one column of space between characters

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{}.argb()) {}

// A point outside the canvas reads as the default colour, not as an error.
Rgb Canvas::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    std::uint32_t p =
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
}

void Canvas::put(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
            colour.argb();
}

void Canvas::fill(const Rect &r, Rgb colour) {
    // A rectangle at x = -5 with width 10 is cut to columns 0 to 4. One wholly off the left edge
    // gives x1 <= 0, and the max below turns that into a count of zero.
    int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, width_);
    int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h, height_);
    for (int y = y0; y < y1; ++y)
        std::fill_n(pixels_.begin() + y * width_ + x0, std::max(x1 - x0, 0), colour.argb());
}

// The bars lie inside r, so the outline adds nothing to its size.
void Canvas::outline(const Rect &r, int thickness, Rgb colour) {
    fill({r.x, r.y, r.w, thickness}, colour);
    fill({r.x, r.y + r.h - thickness, r.w, thickness}, colour);
    fill({r.x, r.y, thickness, r.h}, colour);
    fill({r.x + r.w - thickness, r.y, thickness, r.h}, colour);
}

// Comparing squares avoids a root. The disc spans 2 * radius + 1 pixels, centre included; radius 1
// gives a plus of five.
void Canvas::disc(int centre_x, int centre_y, int radius, Rgb colour) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius)
                put(centre_x + dx, centre_y + dy, colour);
}

void Canvas::text(int x, int y, std::string_view s, int scale, Rgb colour) {
    for (char c : s) {
        const tiny_font::Glyph &g = tiny_font::glyph(c);
        for (unsigned row = 0; row < tiny_font::kHeight; ++row)
            for (unsigned col = 0; col < tiny_font::kWidth; ++col)
                if (g[row] & (0x10 >> col))
                    fill({x + static_cast<int>(col) * scale, y + static_cast<int>(row) * scale, scale, scale}, colour);
        x += kGlyphAdvance * scale;
    }
}

int Canvas::text_width(std::string_view s, int scale) {
    // The blank column after the last character is not counted, which keeps centred text from
    // sitting too far left.
    return s.empty() ? 0 : (static_cast<int>(s.size()) * kGlyphAdvance - 1) * scale;
}

int Canvas::glyph_advance(int scale) { return kGlyphAdvance * scale; }

int Canvas::text_height(int scale) { return static_cast<int>(tiny_font::kHeight) * scale; }

bool Canvas::write_png(const std::filesystem::path &file) const {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels_.size() * 3);
    for (std::uint32_t p : pixels_) {
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed without padding, as the loop above
    // lays them out.
    bool written = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace tarvo
