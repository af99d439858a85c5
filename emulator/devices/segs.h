// The seven-segment display: an 8-bit latch on the external bus at 0x02140000, each bit one
// segment, lit by a 0.
//
// Bit meaning (as the firmware's digit patterns draw): 7 top bar, 6 upper right, 5 lower right,
// 3 bottom bar, 2 lower left, 0 upper left, 1 middle bar; bit 4 drives no segment. The latch is
// read back as written (the board's latch is write-only; the model is lenient) and powers up
// dark (0xff). A pattern that draws no hexadecimal digit is shown as such and reported once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "core/device.h"

namespace tarvo {

class Board;

class SevenSegment : public Device {
public:
    explicit SevenSegment(Board &board) : board_(board) {}
    std::string_view name() const override { return "seven-segment display"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override { latch_ = kDark; }

    static constexpr std::uint8_t kDark = 0xff;
    std::uint8_t pattern() const { return latch_; }
    bool dark() const { return latch_ == kDark; }
    // The hexadecimal digit the latch shows, or nothing when dark or not a digit's pattern.
    std::optional<unsigned> digit() const { return digit_of(latch_); }
    static std::optional<unsigned> digit_of(std::uint8_t pattern);

private:
    Board &board_;
    std::uint8_t latch_ = kDark;
    std::set<std::uint8_t> warned_;
};

}  // namespace tarvo
