// Placeholder of the PWM timers model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Timers : public Device {
public:
    explicit Timers(Board &board) : board_(board) {}
    std::string_view name() const override { return "PWM timers"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
