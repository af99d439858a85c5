/*
 * Encodes a pixel map as a 4-bit BMP in memory. encode_bmp4 checks the size, then sends headers,
 * palette and pixels in file order through one ByteWriter that appends to the result. Nothing is
 * patched afterwards, so the sizes in the headers are computed before any byte is written.
 */
#include "bmp.h"

#include <stdexcept>

namespace tools {
namespace {

// Appends integers lowest byte first, as BMP wants, whatever the host's byte order. It keeps a
// reference, so the vector must outlive it.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t> &out) : out_(out) {}

    void u8(std::uint8_t value) { out_.push_back(value); }
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }

private:
    std::vector<std::uint8_t> &out_;
};

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dpi, a neutral value for viewers

void write_headers(ByteWriter &out, const PixelMap &map, std::uint32_t pixel_bytes) {
    out.u8('B');
    out.u8('M');
    out.u32(kBmpPixelDataOffset + pixel_bytes);
    out.u32(0);  // reserved
    out.u32(kBmpPixelDataOffset);
    out.u32(kInfoHeaderSize);
    out.u32(static_cast<std::uint32_t>(map.width));
    out.u32(static_cast<std::uint32_t>(map.height));  // positive: bottom row first
    out.u16(1);                                       // planes
    out.u16(4);                                       // bits per pixel
    out.u32(0);                                       // no compression
    out.u32(pixel_bytes);
    out.u32(kPixelsPerMetre);
    out.u32(kPixelsPerMetre);
    out.u32(16);  // palette entries used
    out.u32(0);   // all of them important
}

void write_palette(ByteWriter &out) {
    for (std::uint8_t value = 0; value < 16; ++value) {
        // 17 spreads 0-15 over the full byte range: 15 * 17 = 255.
        auto grey = static_cast<std::uint8_t>(value * 17);  // file value v shows as level 15 - v
        out.u8(grey);
        out.u8(grey);
        out.u8(grey);
        out.u8(0);
    }
}

void write_pixels(ByteWriter &out, const PixelMap &map) {
    for (int y = map.height - 1; y >= 0; --y)
        for (int x = 0; x < map.width; x += 2) {
            auto left = static_cast<std::uint8_t>(15 - map.at(x, y));
            // x + 1 stays inside the row because the width is even. Levels 0 and 15 side by side
            // are stored as 0xF0.
            auto right = static_cast<std::uint8_t>(15 - map.at(x + 1, y));
            out.u8(static_cast<std::uint8_t>(left << 4 | right));
        }
}

}  // namespace

std::vector<std::uint8_t> encode_bmp4(const PixelMap &map) {
    // BMP rows are padded to 4 bytes. A width of 12 would give 6-byte rows that need padding,
    // which write_pixels does not add.
    if (map.width <= 0 || map.height <= 0 || map.width % 8 != 0)
        throw std::invalid_argument("4-bit BMP width must be a positive multiple of 8");
    auto pixel_bytes = static_cast<std::uint32_t>(map.width / 2 * map.height);
    std::vector<std::uint8_t> file;
    file.reserve(kBmpPixelDataOffset + pixel_bytes);
    ByteWriter out(file);
    // 54 bytes of headers and 64 of palette must come first, so that the pixels start at
    // kBmpPixelDataOffset.
    write_headers(out, map, pixel_bytes);
    write_palette(out);
    write_pixels(out, map);
    return file;
}

}  // namespace tools
