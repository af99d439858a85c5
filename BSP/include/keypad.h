/// @file
/// The 4 x 4 keypad: scan, debounced reads (plain, timed, with a time-out) and interrupt mode.
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// A key's code: its number on the keypad, 0x0..0xf.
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
/// @}
/// No key is down (keypad_scan).
#define KEYPAD_FAILURE 0xff
/// The time-out passed before a whole press (keypad_timeout_getchar).
#define KEYPAD_TIMEOUT 0xfe

/// Enables the keypad's bank, puts its key-down line on EINT1 (falling edge) and calibrates the
/// software delays (timers_init); blocks while the calibration runs.
void keypad_init(void);
/// Reads the matrix once. Does not block.
/// @return the code of the first key found down, rows from the top, or KEYPAD_FAILURE with no
///         key down
uint8 keypad_scan(void);
/// Whether a key is down, from the key-down line. Does not block.
/// @return 1 while any key is down, else 0
uint8 keypad_pressed(void);
/// Reads one key press: blocks until a key is pressed and released, each with its debounce
/// delay waited out.
/// @return the key's code; KEYPAD_FAILURE when the key was gone by the end of the press's delay
uint8 keypad_getchar(void);
/// As keypad_getchar, and measures the press.
/// @param ms where the time from the press to the release goes, in whole milliseconds (the
///           press's debounce delay included, the release's not)
/// @return the key's code, or KEYPAD_FAILURE as keypad_getchar
uint8 keypad_getchartime(uint16 *ms);
/// As keypad_getchar, but gives up once `ms` have passed: one budget for the press, its delay
/// and the release. Blocks up to `ms` and the release's delay.
/// @param ms the budget, kept within DEBOUNCED_TIMEOUT_MIN_MS..DEBOUNCED_TIMEOUT_MAX_MS
/// @return the key's code, KEYPAD_FAILURE as keypad_getchar, or KEYPAD_TIMEOUT when the budget
///         ran out before the release
uint8 keypad_timeout_getchar(uint16 ms);
/// Opens the key-down interrupt (EINT1). Does not block.
/// @param isr a complete IRQ handler that clears BIT_KEYPAD in I_ISPC (see intsrc.h), or
///            intsrc_dispatch with a plain function attached
void keypad_open(void (*isr)(void));
/// Closes the key-down interrupt: masked, its dummy handler back. Does not block.
void keypad_close(void);

// ---- The debounced read cycle, shared with the push buttons ------------------------------------
/// An input read by the debounced cycle: wait for a press, wait out the bounce, scan, wait for
/// the release, wait out its bounce.
typedef struct debounced_input_t {
    boolean (*down)(void);   ///< whether anything is down (one read of its lines)
    uint8 (*scan)(void);     ///< what is down
    uint16 keydown_delay_ms; ///< the press's debounce delay
    uint16 keyup_delay_ms;   ///< the release's debounce delay
    uint8 timeout_code;      ///< what a timed read returns when its budget runs out
} debounced_input_t;

/// @{
/// The budget of the timed reads: `ms` is kept within 1 ... 6553, the range whose tenths of a
/// millisecond fit the 16-bit timer-3 time-out. 0 waits 1 ms and anything above 6553 waits
/// 6553 ms, so a large value never wraps to a short count (nor to zero, which would never start).
#define DEBOUNCED_TIMEOUT_MIN_MS 1
#define DEBOUNCED_TIMEOUT_MAX_MS 6553
/// @}

/// The debounced read of `input`; blocks until a whole press (see keypad_getchar).
/// @param input the input
/// @return what its scan gave at the end of the press's delay
uint8 debounced_getchar(const debounced_input_t *input);
/// The debounced read of `input`, measured (see keypad_getchartime); blocks until a whole press.
/// @param input the input
/// @param ms where the press's time goes, in whole milliseconds
/// @return what its scan gave at the end of the press's delay
uint8 debounced_getchartime(const debounced_input_t *input, uint16 *ms);
/// The debounced read of `input` within a budget (see keypad_timeout_getchar).
/// @param input the input
/// @param ms the budget, kept within DEBOUNCED_TIMEOUT_MIN_MS..DEBOUNCED_TIMEOUT_MAX_MS
/// @return what its scan gave, or its timeout_code when the budget ran out first
uint8 debounced_timeout_getchar(const debounced_input_t *input, uint16 ms);

BSP_C_API_END

#endif
