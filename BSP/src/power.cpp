// Clock gating. CLKCON is the only record: the module keeps no state of its own.
//
// Most devices also need the bus clocks of BDMA (bit 7) and GPIO (bit 10) to be reached; powering
// one on turns those on too, and bit 7 goes off again once no device of the bus set is left on.
#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 BDMA_BIT = 1u << BDMA;
constexpr uint32 GPIO_BIT = 1u << GPIO;
constexpr uint32 BUS_SET = 0x7f68;  // every device but ZDMA and BDMA

bool is_device(uint8 device) { return device >= TIMER && device <= IIS; }

// Bits that power_on sets besides the device's own.
uint32 companion_bits(uint8 device) {
    switch (device) {
    case ZDMA:
    case BDMA:
        return 0;
    case GPIO:
    case RTC:
        return BDMA_BIT;
    default:
        return BDMA_BIT | GPIO_BIT;
    }
}

}  // namespace

void power_on(uint8 device) {
    if (!is_device(device))
        return;
    CLKCON |= (1u << device) | companion_bits(device);
}

void power_off(uint8 device) {
    if (!is_device(device))
        return;
    CLKCON &= ~(1u << device);
    if ((BUS_SET & (1u << device)) && (CLKCON & BUS_SET) == 0)
        CLKCON &= ~BDMA_BIT;
}

uint8 power_status(uint8 device) {
    return device < 32 ? (CLKCON >> device) & 1u : 0;
}
