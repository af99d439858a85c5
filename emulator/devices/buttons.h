// Placeholder of the push buttons model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Buttons : public Device {
public:
    explicit Buttons(Board &board) : board_(board) {}
    std::string_view name() const override { return "push buttons"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    void set_button(unsigned index, bool down) { (void)index; (void)down; }

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
