// Probes for the timer and real-time clock tests: interrupt handlers that count and acknowledge,
// and a record for the clock's date and time.
#include "rtc.h"
#include "s3c44b0x.h"

volatile uint32 tb_timer0_irqs;
volatile uint32 tb_rtc_ticks;
rtc_time_t tb_rtc_time;

extern "C" void __attribute__((interrupt("IRQ"))) tb_timer0_count(void) {
    tb_timer0_irqs = tb_timer0_irqs + 1;
    I_ISPC = BIT_TIMER0;
}

extern "C" void __attribute__((interrupt("IRQ"))) tb_rtc_tick_count(void) {
    tb_rtc_ticks = tb_rtc_ticks + 1;
    I_ISPC = BIT_TICK;
}
