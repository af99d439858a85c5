// Placeholder of the seven-segment display model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>
#include <optional>

#include "core/device.h"

namespace tarvo {

class Board;

class SevenSegment : public Device {
public:
    explicit SevenSegment(Board &board) : board_(board) {}
    std::string_view name() const override { return "seven-segment display"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    // The hexadecimal digit the latch shows, or nothing when dark or not a digit's pattern.
    std::optional<unsigned> digit() const { return std::nullopt; }

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
