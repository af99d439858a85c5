// Time on the PWM timers: calibrated software delays, timer-3 delays, the timer-3 stopwatch
// and time-out (units of 0.1 ms), and the timer-0 periodic or one-shot interrupt.
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

void timers_init(void);
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);
void timer3_start(void);
uint16 timer3_stop(void);
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);
void timer0_open_tick(void (*isr)(void), uint16 tps);
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer0_close(void);

// The second half of the calibration: sets the software delays' rates from the time, in 0.1 ms
// ticks, that 1 000 000 iterations of the delay loop took (timers_init measures it).
void sw_delay_calibrate(uint16 ticks);

BSP_C_API_END

#endif
