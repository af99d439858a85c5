#include "devices/segs.h"

#include <cstdio>

#include "board.h"

namespace tarvo {

namespace {

// The segments each digit 0..F lights (0 = lit); B and D come out as b and d.
constexpr std::uint8_t kDigitPatterns[16] = {
    0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
    0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78,
};

}  // namespace

std::optional<unsigned> SevenSegment::digit_of(std::uint8_t pattern) {
    for (unsigned d = 0; d < 16; ++d)
        if (kDigitPatterns[d] == pattern)
            return d;
    return std::nullopt;
}

std::uint32_t SevenSegment::read(std::uint32_t, unsigned) { return latch_; }

void SevenSegment::write(std::uint32_t, std::uint32_t value, unsigned) {
    latch_ = static_cast<std::uint8_t>(value);
    if (dark() || digit() || !warned_.insert(latch_).second)
        return;
    char text[80];
    std::snprintf(text, sizeof text, "seven-segment display: pattern 0x%02x draws no digit", latch_);
    board_.warn(text);
}

}  // namespace tarvo
