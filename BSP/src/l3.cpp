// The L3 control bus, bit-banged on port pins: L3DATA on PA9, L3MODE on PB4, L3CLOCK on PB5.
//
// Port B also drives the LEDs (PB9, PB10). Every write of PDATB here is a whole word that puts
// the LED bits back as led_status reported them when the byte began, and 0 in every other bit
// this driver does not drive.
#include "l3.h"

#include "leds.h"
#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 L3MODE = 1u << 4;   // PB4: low for an address byte, high for a data byte
constexpr uint32 L3CLOCK = 1u << 5;  // PB5: the codec samples L3DATA on its rising edge
constexpr uint32 L3DATA_SHIFT = 9;   // PA9
constexpr uint32 PA9_FUNCTION = 1u << 9;
constexpr uint32 PB4_PB5_FUNCTION = L3MODE | L3CLOCK;
constexpr uint32 IDLE = L3MODE | L3CLOCK;

// PDATB's LED bits at their present levels (1 dark, 0 lit).
uint32 led_bits(void) {
    uint32 right_dark = led_status(RIGHT_LED) ? 0 : 1;
    uint32 left_dark = led_status(LEFT_LED) ? 0 : 1;
    return (right_dark << 10) | (left_dark << 9);
}

// Four passes of an empty loop: a couple of microseconds at 64 MHz, well above the codec's L3
// set-up, hold and pulse widths of a few hundred nanoseconds.
void short_delay(void) {
    for (volatile int8 i = 0; i < 4; i = i + 1) {
    }
}

}  // namespace

void L3_init(void) {
    const uint32 leds = led_bits();
    power_on(GPIO);  // CLKCON |= 0x480: the GPIO clock and the BDMA bus clock it needs
    PCONA &= ~PA9_FUNCTION;
    PCONB &= ~PB4_PB5_FUNCTION;
    PDATB = leds | IDLE;
}

// Least significant bit first; the data bit changes while the clock is low and stays put across
// the rising edge. Any non-zero mode drives L3MODE high (a data byte).
void L3_putByte(uint8 byte, uint8 mode) {
    const uint32 leds = led_bits();
    const uint32 mode_bit = mode ? L3MODE : 0;
    PDATB = leds | L3CLOCK | mode_bit;
    short_delay();
    for (uint32 i = 0; i < 8; i++) {
        PDATB = leds | mode_bit;
        PDATA = static_cast<uint32>(byte >> i) << L3DATA_SHIFT;
        short_delay();
        PDATB = leds | L3CLOCK | mode_bit;
        short_delay();
    }
    PDATB = leds | IDLE;
}
