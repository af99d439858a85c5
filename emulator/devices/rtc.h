// Placeholder of the real-time clock model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Rtc : public Device {
public:
    explicit Rtc(Board &board) : board_(board) {}
    std::string_view name() const override { return "real-time clock"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
