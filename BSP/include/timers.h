/// @file
/// Time on the PWM timers: calibrated software delays, timer-3 delays, the timer-3 stopwatch
/// and time-out (units of 0.1 ms), and the timer-0 periodic or one-shot interrupt.
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// The modes of timer0_open_ms: one interrupt, or one every period.
#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1
/// @}

/// Clocks and clears the six timers, then calibrates the software delays on the timer-3
/// stopwatch; blocks while the calibration runs (1 000 000 passes of the delay loop).
void timers_init(void);
/// Waits `n` milliseconds in the calibrated loop; blocks. Returns at once before timers_init.
/// @param n the time, in ms
void sw_delay_ms(uint16 n);
/// Waits `n` seconds in the calibrated loop; blocks. Returns at once before timers_init.
/// @param n the time, in s
void sw_delay_s(uint16 n);
/// Waits `n` milliseconds on timer 3; blocks.
/// @param n the time, in ms
void timer3_delay_ms(uint16 n);
/// Waits `n` seconds on timer 3; blocks.
/// @param n the time, in s
void timer3_delay_s(uint16 n);
/// Starts the timer-3 stopwatch, in units of 0.1 ms. Does not block.
void timer3_start(void);
/// Stops the stopwatch. Does not block.
/// @return the time since timer3_start, in units of 0.1 ms (at most 65535, 6.5 s)
uint16 timer3_stop(void);
/// Starts a time-out on timer 3. Does not block.
/// @param n the time-out, in units of 0.1 ms; 0 has expired at once
void timer3_start_timeout(uint16 n);
/// Whether the time-out has passed. Does not block.
/// @return 1 once it has passed, else 0
uint16 timer3_timeout(void);
/// Timer 0's interrupt handler `isr` goes into its slot as it is, so it must be a complete IRQ
/// handler: a function with __attribute__((interrupt("IRQ"))) (ARM code) that clears BIT_TIMER0
/// in I_ISPC before it returns, or an assembly stub that does. For a plain C function, attach it
/// with intsrc_attach (intsrc.h) and give intsrc_dispatch here.
///
/// Opens timer 0's periodic interrupt. Does not block.
/// @param isr the handler, as said above
/// @param tps interrupts per second; 0 closes timer 0 instead
void timer0_open_tick(void (*isr)(void), uint16 tps);
/// Opens timer 0's interrupt after `ms` milliseconds. Does not block.
/// @param isr the handler, as for timer0_open_tick
/// @param ms the time, in ms
/// @param mode TIMER_INTERVAL to repeat every `ms`; any other value (TIMER_ONE_SHOT) interrupts
///             once
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
/// Stops timer 0 and closes its interrupt (masked, the dummy handler back). Does not block.
void timer0_close(void);

/// The second half of the calibration: sets the software delays' rates from the time that
/// 1 000 000 iterations of the delay loop took (timers_init measures it). Does not block.
/// @param ticks that time, in units of 0.1 ms; 0 counts as 1
void sw_delay_calibrate(uint16 ticks);

BSP_C_API_END

#endif
