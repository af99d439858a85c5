// The 4 x 4 keypad: scan, debounced reads (plain, timed, with a time-out) and interrupt mode.
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

BSP_C_API_BEGIN

#define KEYPAD_KEY0 0x0
#define KEYPAD_KEY1 0x1
#define KEYPAD_KEY2 0x2
#define KEYPAD_KEY3 0x3
#define KEYPAD_KEY4 0x4
#define KEYPAD_KEY5 0x5
#define KEYPAD_KEY6 0x6
#define KEYPAD_KEY7 0x7
#define KEYPAD_KEY8 0x8
#define KEYPAD_KEY9 0x9
#define KEYPAD_KEYA 0xa
#define KEYPAD_KEYB 0xb
#define KEYPAD_KEYC 0xc
#define KEYPAD_KEYD 0xd
#define KEYPAD_KEYE 0xe
#define KEYPAD_KEYF 0xf
#define KEYPAD_FAILURE 0xff
#define KEYPAD_TIMEOUT 0xfe

void keypad_init(void);
uint8 keypad_scan(void);
uint8 keypad_pressed(void);
uint8 keypad_getchar(void);
uint8 keypad_getchartime(uint16 *ms);
uint8 keypad_timeout_getchar(uint16 ms);
void keypad_open(void (*isr)(void));
void keypad_close(void);

// ---- The debounced read cycle, shared with the push buttons ------------------------------------
// Wait for a press, wait out the bounce, scan, wait for the release, wait out its bounce. An
// input read this way says whether anything is down (one read of its lines), what is down, its
// two delays and its time-out code.
typedef struct debounced_input_t {
    boolean (*down)(void);
    uint8 (*scan)(void);
    uint16 keydown_delay_ms;
    uint16 keyup_delay_ms;
    uint8 timeout_code;
} debounced_input_t;

// The budget of the timed reads: `ms` is kept within 1 ... 6553, the range whose tenths of a
// millisecond fit the 16-bit timer-3 time-out. 0 waits 1 ms and anything above 6553 waits
// 6553 ms, so a large value never wraps to a short count (nor to zero, which would never start).
#define DEBOUNCED_TIMEOUT_MIN_MS 1
#define DEBOUNCED_TIMEOUT_MAX_MS 6553

uint8 debounced_getchar(const debounced_input_t *input);
uint8 debounced_getchartime(const debounced_input_t *input, uint16 *ms);
uint8 debounced_timeout_getchar(const debounced_input_t *input, uint16 ms);

BSP_C_API_END

#endif
