// The one-digit seven-segment display: a write-only latch, so the driver remembers what it
// showed last.
#include "segs.h"

#include "power.h"
#include "s3cev40.h"

namespace {

// Segment patterns of 0..F, active low; B and D are drawn as b and d.
constexpr uint8 hex2segs[16] = {
    0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
    0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78,
};

constexpr uint32 PCONB_NGCS1 = 1u << 6;  // PB6 as nGCS1, the bank the latch lies in

uint8 state;  // the digit shown, or SEGS_OFF; 0 until segs_init

}  // namespace

void segs_init(void) {
    power_on(GPIO);
    PCONB |= PCONB_NGCS1;
    segs_off();
}

void segs_off(void) {
    state = SEGS_OFF;
    SEGS = state;
}

void segs_putchar(uint8 n) {
    state = n & 0x0f;
    SEGS = hex2segs[state];
}

uint8 segs_status(void) { return state; }
