// The two push buttons, active low on PG6 (left, EINT6) and PG7 (right, EINT7). The module keeps
// no variables; its state is the hardware configuration. The debounced reads run the keypad's
// read cycle with the buttons' lines and delays.
#include "pbs.h"

#include "intsrc.h"
#include "keypad.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint32 BUTTON_LINES = PB_LEFT | PB_RIGHT;  // PDATG bits 6 and 7, 0 while down

boolean button_down(void) { return (PDATG & BUTTON_LINES) != BUTTON_LINES; }

// EINT6 (left) and EINT7 (right), set together in one read-modify-write of EXTINT.
constexpr uint32 BUTTON_EINTS = EXTINT_EINT(6).mask() | EXTINT_EINT(7).mask();
constexpr uint32 BUTTON_EINTS_FALLING =
    EXTINT_EINT(6).bits(EXTINT_FALLING_EDGE) | EXTINT_EINT(7).bits(EXTINT_FALLING_EDGE);
static_assert(BUTTON_EINTS == 0xff000000 && BUTTON_EINTS_FALLING == 0x22000000, "EINT6, EINT7 falling edge");

constexpr intsrc_t PB_SOURCE = {pISR_PB, BIT_PB, isr_PB_dummy, BIT_RIGHTPB | BIT_LEFTPB};

constexpr debounced_input_t BUTTONS = {button_down, pb_scan, PB_KEYDOWN_DELAY, PB_KEYUP_DELAY, PB_TIMEOUT};

}  // namespace

void pbs_init(void) {
    power_on(GPIO);
    PCONG |= 0xf000;                                // PG6, PG7: EINT6, EINT7
    PUPG &= ~0xc0u;                                 // their pull-ups on
    EXTINT = (EXTINT & ~BUTTON_EINTS) | BUTTON_EINTS_FALLING;
    timers_init();
}

// With both buttons down, the left one wins.
uint8 pb_scan(void) {
    if ((PDATG & PB_LEFT) == 0)
        return PB_LEFT;
    if ((PDATG & PB_RIGHT) == 0)
        return PB_RIGHT;
    return PB_FAILURE;
}

uint8 pb_pressed(void) {
    if ((PDATG & PB_RIGHT) == 0)
        return PB_DOWN;
    return (PDATG & PB_LEFT) == 0 ? PB_DOWN : PB_UP;
}

uint8 pb_getchar(void) { return debounced_getchar(&BUTTONS); }

uint8 pb_getchartime(uint16 *ms) { return debounced_getchartime(&BUTTONS, ms); }

uint8 pb_timeout_getchar(uint16 ms) { return debounced_timeout_getchar(&BUTTONS, ms); }

void pbs_open(void (*isr)(void)) { intsrc_open(PB_SOURCE, isr); }

void pbs_close(void) { intsrc_close(PB_SOURCE); }
