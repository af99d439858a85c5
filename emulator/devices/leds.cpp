#include "devices/leds.h"

#include "board.h"
#include "devices/ports.h"

namespace tarvo {

namespace {
constexpr unsigned kFirstPin = 9;  // PB9 left, PB10 right
}  // namespace

bool Leds::lit(unsigned which) const {
    if (which > kRight)
        return false;
    unsigned pin = kFirstPin + which;
    Ports &ports = board_.ports();
    return ports.is_output(Port::B, pin) && !ports.level(Port::B, pin);
}

}  // namespace tarvo
