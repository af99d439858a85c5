// Placeholder of the UDA1341TS codec model: registers read 0, writes are ignored.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class Codec : public Device {
public:
    explicit Codec(Board &board) : board_(board) {}
    std::string_view name() const override { return "UDA1341TS codec"; }
    std::uint32_t read(std::uint32_t, unsigned) override { return 0; }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}

private:
    [[maybe_unused]] Board &board_;
};

}  // namespace tarvo
