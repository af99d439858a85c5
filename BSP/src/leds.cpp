// The two LEDs on PB9 (left) and PB10 (right), lit by a 0. PDATB is their only state; every
// change is a read-modify-write that leaves the other port-B bits alone.
#include "leds.h"

#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr unsigned LED_SHIFT = 9;  // LEFT_LED is PB9, RIGHT_LED PB10

uint32 port_bits(uint8 led) { return static_cast<uint32>(led) << LED_SHIFT; }

}  // namespace

void leds_init(void) {
    power_on(GPIO);
    PCONB &= ~port_bits(LEFT_LED | RIGHT_LED);  // PB9 and PB10 outputs
    led_off(RIGHT_LED);
    led_off(LEFT_LED);
}

void led_on(uint8 led) { PDATB &= ~port_bits(led); }

void led_off(uint8 led) { PDATB |= port_bits(led); }

void led_toggle(uint8 led) { PDATB ^= port_bits(led); }

// 1 only when every LED named is lit.
uint8 led_status(uint8 led) { return (PDATB & port_bits(led)) == 0 ? 1 : 0; }
