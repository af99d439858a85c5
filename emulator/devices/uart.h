// Placeholder of the UART0 and UART1 model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Uart : public Device {
public:
    explicit Uart(Board &board, int index) : board_(board), index_(index) {}
    std::string_view name() const override { return "UART0 and UART1"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}

private:
    [[maybe_unused]] Board &board_;
    [[maybe_unused]] int index_;
};

}  // namespace tarvo
