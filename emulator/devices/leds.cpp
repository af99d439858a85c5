#include "devices/leds.h"

namespace tarvo {

namespace {
constexpr unsigned kFirstPin = 9;  // PB9 left, PB10 right
}  // namespace

bool Leds::lit(unsigned which) const {
    if (which > kRight)
        return false;
    unsigned pin = kFirstPin + which;
    return ports_.is_output(Port::B, pin) && !ports_.level(Port::B, pin);
}

}  // namespace tarvo
