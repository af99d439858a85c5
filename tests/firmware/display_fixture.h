// What the display tests share: the frame buffer read as pixels, 4-bit BMP files built in
// memory, and a comparison of the whole screen with an expected picture.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testbench.h"

namespace tarvo::test {

inline constexpr unsigned kScreenWidth = 320, kScreenHeight = 240;
inline constexpr unsigned kRowBytes = kScreenWidth / 2, kBufferBytes = kRowBytes * kScreenHeight;
inline constexpr std::uint32_t kScratch = 0x0c300000;  // free RAM for strings and pictures
inline constexpr std::uint32_t kWhite = 0x0, kLightGray = 0x5, kDarkGray = 0xa, kBlack = 0xf;

// A 4-bit BMP file: a header of `offset` bytes whose only meaningful field is the pixel-data
// offset at bytes 10..13 (every other header byte is 0xee, which nothing may read), then the
// stored rows as given.
inline std::vector<std::uint8_t> bmp_file(std::uint32_t offset, const std::vector<std::uint8_t> &rows) {
    std::vector<std::uint8_t> file(offset, 0xee);
    file[0] = 'B';
    file[1] = 'M';
    for (unsigned k = 0; k < 4; ++k)
        file[10 + k] = static_cast<std::uint8_t>(offset >> (8 * k));
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// The pixels of the frame buffer, read from the firmware's memory.
class Screen {
public:
    explicit Screen(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint8_t byte(unsigned index) const { return bytes_[index]; }
    std::uint8_t level(unsigned x, unsigned y) const {
        std::uint8_t b = bytes_[y * kRowBytes + x / 2];
        return (x & 1) ? b & 0xf : b >> 4;
    }
    bool operator==(const Screen &) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

using Picture = std::function<std::uint32_t(unsigned x, unsigned y)>;

class DisplayTest : public TestbenchTest {
protected:
    std::uint32_t buffer_address() { return board.symbol("lcd_buffer"); }
    Screen screen() { return Screen(board.read_bytes(buffer_address(), kBufferBytes)); }
    // Every byte of the frame buffer set to `byte` (0xff: all BLACK).
    void fill(std::uint8_t byte) { board.write_bytes(buffer_address(), std::vector<std::uint8_t>(kBufferBytes, byte)); }
    // A NUL-terminated copy of `text` in scratch RAM; its address.
    std::uint32_t text(const std::string &s, std::uint32_t at = kScratch) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        board.write_bytes(at, bytes);
        return at;
    }

    // Whether every pixel holds the level `want` gives it; names the first few that do not.
    ::testing::AssertionResult screen_is(const Picture &want) {
        Screen s = screen();
        std::ostringstream faults;
        unsigned count = 0;
        for (unsigned y = 0; y < kScreenHeight; ++y)
            for (unsigned x = 0; x < kScreenWidth; ++x)
                if (s.level(x, y) != want(x, y) && count++ < 6)
                    faults << " (" << x << ", " << y << ") is " << unsigned{s.level(x, y)} << ", want " << want(x, y)
                           << ";";
        if (count == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count << " pixels wrong:" << faults.str();
    }
};

// Pixel (x, y) lies in the rectangle from (left, top) to (right, bottom), all inclusive.
inline bool inside(unsigned x, unsigned y, unsigned left, unsigned top, unsigned right, unsigned bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

}  // namespace tarvo::test
