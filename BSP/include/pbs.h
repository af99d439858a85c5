/// @file
/// The two push buttons on PG6 (left) and PG7 (right): scan, debounced reads, interrupt mode.
#ifndef PBS_H
#define PBS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// A button: its bit in PDATG.
#define PB_LEFT 0x40
#define PB_RIGHT 0x80
/// @}
/// No button is down (pb_scan).
#define PB_FAILURE 0xff
/// The time-out passed before a whole press (pb_timeout_getchar).
#define PB_TIMEOUT 0xfe
/// @{
/// What pb_pressed says.
#define PB_DOWN 1
#define PB_UP 0
/// @}

/// Puts PG6 and PG7 on EINT6 and EINT7 (falling edge, pull-ups on) and calibrates the software
/// delays (timers_init); blocks while the calibration runs.
void pbs_init(void);
/// Reads the buttons once. Does not block.
/// @return PB_LEFT or PB_RIGHT (the left one when both are down), or PB_FAILURE with none down
uint8 pb_scan(void);
/// Whether a button is down. Does not block.
/// @return PB_DOWN while either button is down, else PB_UP
uint8 pb_pressed(void);
/// Reads one button press: blocks until a button is pressed and released, each with its
/// debounce delay waited out.
/// @return PB_LEFT or PB_RIGHT, or PB_FAILURE when the button was up again by the end of the
///         press's delay
uint8 pb_getchar(void);
/// As pb_getchar, and measures the press.
/// @param ms where the time from the press to the release goes, in whole milliseconds
/// @return as pb_getchar
uint8 pb_getchartime(uint16 *ms);
/// As pb_getchar, but gives up once `ms` have passed; blocks up to `ms` and the release's delay.
/// @param ms the budget, kept within DEBOUNCED_TIMEOUT_MIN_MS..DEBOUNCED_TIMEOUT_MAX_MS
/// @return as pb_getchar, or PB_TIMEOUT when the budget ran out before the release
uint8 pb_timeout_getchar(uint16 ms);
/// Opens the buttons' interrupt (EINT4..7), their stale EXTINTPND bits cleared. Does not block.
/// @param isr a complete IRQ handler that clears BIT_LEFTPB and BIT_RIGHTPB in EXTINTPND, then
///            BIT_PB in I_ISPC (see intsrc.h), or intsrc_dispatch with a plain function attached
void pbs_open(void (*isr)(void));
/// Closes the buttons' interrupt: masked, its dummy handler back. Does not block.
void pbs_close(void);

BSP_C_API_END

#endif
