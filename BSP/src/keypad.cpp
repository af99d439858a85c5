// The keypad: a 4 x 4 matrix on the external bus, read a row at a time, and its key-down line on
// PG1 (EINT1). The module keeps no variables; its state is the hardware configuration. It also
// holds the debounced read cycle that the push buttons share.
#include "keypad.h"

#include "intsrc.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint32 ROWS = 4;
constexpr uint32 COLUMNS = 4;
// Row addresses in scan order: each drives one of address lines 1..4 low and so selects a row.
constexpr uint32 ROW_OFFSET[ROWS] = {0x1c, 0x1a, 0x16, 0x0e};
constexpr uint8 COLUMN_BITS = 0xf;        // bits 3..0 of a row, 0 = down; bits 7..4 are not the keypad's
constexpr uint32 KEYDOWN_LINE = 1u << 1;  // PDATG bit 1, 0 while any key is down
constexpr field_t KEYDOWN_EINT = EXTINT_EINT(1);
static_assert(KEYDOWN_EINT.mask() == 0xf0 && KEYDOWN_EINT.bits(EXTINT_FALLING_EDGE) == 0x20,
              "EINT1 on the falling edge");

constexpr intsrc_t KEYPAD_SOURCE = {pISR_KEYPAD, BIT_KEYPAD, isr_KEYPAD_dummy, 0};

boolean key_down(void) { return (PDATG & KEYDOWN_LINE) == 0; }

constexpr debounced_input_t KEYPAD = {key_down, keypad_scan, KEYPAD_KEYDOWN_DELAY, KEYPAD_KEYUP_DELAY,
                                      KEYPAD_TIMEOUT};

// The budget of a timed read in timer-3 ticks of 0.1 ms, `ms` kept within its range first.
uint16 timeout_ticks(uint16 ms) {
    if (ms < DEBOUNCED_TIMEOUT_MIN_MS)
        ms = DEBOUNCED_TIMEOUT_MIN_MS;
    if (ms > DEBOUNCED_TIMEOUT_MAX_MS)
        ms = DEBOUNCED_TIMEOUT_MAX_MS;
    return static_cast<uint16>(ms * 10);
}

void wait_for_press(const debounced_input_t *input) {
    while (!input->down()) {
    }
}

void wait_for_release(const debounced_input_t *input) {
    while (input->down()) {
    }
}

// The bounce of the press is over: what is down now.
uint8 scan_after_press(const debounced_input_t *input) {
    sw_delay_ms(input->keydown_delay_ms);
    return input->scan();
}

}  // namespace

void keypad_init(void) {
    power_on(GPIO);
    PCONB |= 0x100;                        // PB8: nGCS3, the chip select of the keypad's bank
    PCONG |= 0xc;                          // PG1: EINT1
    PUPG &= ~0x2u;                         // PG1 pull-up on
    EXTINT.set_field(KEYDOWN_EINT, EXTINT_FALLING_EDGE);
    timers_init();
}

uint8 keypad_scan(void) {
    for (uint32 row = 0; row < ROWS; ++row) {
        uint8 columns = reg8{KEYPAD_ADDR + ROW_OFFSET[row]} & COLUMN_BITS;
        if (columns == COLUMN_BITS)
            continue;
        for (uint32 column = 0; column < COLUMNS; ++column)
            if ((columns & (0x8u >> column)) == 0)
                return static_cast<uint8>(row * COLUMNS + column);
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_pressed(void) { return key_down() ? 1 : 0; }

uint8 keypad_getchar(void) { return debounced_getchar(&KEYPAD); }

uint8 keypad_getchartime(uint16 *ms) { return debounced_getchartime(&KEYPAD, ms); }

uint8 keypad_timeout_getchar(uint16 ms) { return debounced_timeout_getchar(&KEYPAD, ms); }

void keypad_open(void (*isr)(void)) { intsrc_open(KEYPAD_SOURCE, isr); }

void keypad_close(void) { intsrc_close(KEYPAD_SOURCE); }

// ---- The debounced read cycle -------------------------------------------------------------------

uint8 debounced_getchar(const debounced_input_t *input) {
    wait_for_press(input);
    uint8 code = scan_after_press(input);
    wait_for_release(input);
    sw_delay_ms(input->keyup_delay_ms);
    return code;
}

// The time stored runs from the press seen to the release seen, in whole milliseconds: it holds
// the press's debounce delay and not the release's.
uint8 debounced_getchartime(const debounced_input_t *input, uint16 *ms) {
    wait_for_press(input);
    timer3_start();
    uint8 code = scan_after_press(input);
    wait_for_release(input);
    *ms = timer3_stop() / 10;
    sw_delay_ms(input->keyup_delay_ms);
    return code;
}

// One budget covers the press, its debounce delay and the release; the time-out is tested again
// after each wait, so an expiry together with the awaited change still counts as a time-out.
uint8 debounced_timeout_getchar(const debounced_input_t *input, uint16 ms) {
    timer3_start_timeout(timeout_ticks(ms));
    while (!input->down() && !timer3_timeout()) {
    }
    if (timer3_timeout())
        return input->timeout_code;
    uint8 code = scan_after_press(input);
    while (input->down() && !timer3_timeout()) {
    }
    if (timer3_timeout())
        return input->timeout_code;
    sw_delay_ms(input->keyup_delay_ms);
    return code;
}
