// The board's two LEDs, on PB9 (left) and PB10 (right), each lit while its pin is an output
// driving 0. They have no register of their own: their state is read from the port-B pins
// whenever asked.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "devices/ports.h"

namespace tarvo {

class Leds : public Part {
public:
    // The LEDs hang on port B's pins.
    explicit Leds(const Ports &ports) : ports_(ports) {}
    std::string_view name() const override { return "LEDs"; }

    static constexpr unsigned kLeft = 0, kRight = 1;
    // Whether LED `which` (kLeft, kRight) is lit.
    bool lit(unsigned which) const;

private:
    const Ports &ports_;
};

}  // namespace tarvo
