// Placeholder of the keypad model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Keypad : public Device {
public:
    explicit Keypad(Board &board) : board_(board) {}
    std::string_view name() const override { return "keypad"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    void set_key(unsigned code, bool down) { (void)code; (void)down; }

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
