// Time on the PWM timers.
//
// The software delays run one loop whose speed the calibration measures on the timer-3
// stopwatch; timer 3 also gives one-shot delays, the stopwatch and the time-out, all polled with
// its interrupt masked; timer 0 gives the periodic tick and the one-shot or interval interrupt.
// Timers 1, 2, 4 and 5 are only reset.
#include "timers.h"

#include "intsrc.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

// Iterations of the delay loop per millisecond and per second; 0 until the first calibration,
// so the software delays return at once before timers_init.
static uint32 loop_ms;
static uint32 loop_s;

// Each iteration reads the counter from memory, tests it, decrements it and writes it back. The
// calibration and every software delay run this one function (never inlined nor cloned), so
// their cost per iteration is the same.
static __attribute__((noipa)) void run_delay_loop(uint32 iterations) {
    volatile uint32 counter = iterations;
    while (counter != 0)
        counter = counter - 1;
}

namespace {

constexpr uint32 CALIBRATION_ITERATIONS = 1000000;
// 1 000 000 iterations took t x 100 us, so one second holds 10^10 / t of them.
constexpr uint64 CALIBRATION_DIVIDEND = 10000000000ull;
constexpr uint16 STOPWATCH_FULL = 0xffff;
constexpr uint32 TCON_MANUAL_UPDATE_ALL = 0x2222202;  // bits 1, 9, 13, 17, 21, 25

// A delay longer than 2^32 - 1 iterations runs as several loops, so it keeps its full length.
void run_delay(uint64 iterations) {
    while (iterations != 0) {
        uint32 piece = iterations > 0xffffffffull ? 0xffffffffu : static_cast<uint32>(iterations);
        run_delay_loop(piece);
        iterations -= piece;
    }
}

// ---- Timer 3 --------------------------------------------------------------------------------

// Loads `count` into timer 3 by a manual update and starts it one-shot at MCLK / (prescaler + 1)
// / divider; returns once the counter shows the count. A zero count never shows, so it does not
// wait for it: the run is over at once.
void timer3_run_once(uint8 prescaler, uint8 divider, uint16 count) {
    TCFG0.set_field(TCFG0_PRESCALER1, prescaler);
    TCFG1.set_field(TCFG1_MUX3, divider);
    TCNTB3 = count;
    TCON.set_field(TCON_TIMER3, TCON_MANUAL_UPDATE);
    TCON.set_field(TCON_TIMER3, TCON_START);
    if (count != 0)
        while ((TCNTO3 & 0xffff) == 0) {
        }
}

// n one-shot runs of timer 3 from `count`, each waited out to 0.
void timer3_wait_runs(uint16 n, uint8 prescaler, uint8 divider, uint16 count) {
    for (uint16 i = 0; i < n; ++i) {
        timer3_run_once(prescaler, divider, count);
        while ((TCNTO3 & 0xffff) != 0) {
        }
    }
}

// Prescaler 1 for a 0.1 ms tick with the 1/32 divider; worked in 8 bits (199 at 64 MHz).
uint8 tenth_ms_prescaler(void) {
    uint8 quotient = static_cast<uint8>(mclk / 320000);
    return static_cast<uint8>(quotient - 1);
}

// ---- Timer 0 --------------------------------------------------------------------------------

constexpr intsrc_t TIMER0_SOURCE = {pISR_TIMER0, BIT_TIMER0, isr_TIMER0_dummy, 0};

// Clocks the timers, then opens timer 0's interrupt.
void timer0_install(void (*isr)(void)) {
    CLKCON |= (1u << TIMER) | (1u << BDMA);
    intsrc_open(TIMER0_SOURCE, isr);
}

// Starts timer 0 at MCLK / (prescaler + 1) / divider from `count`; the dead-zone bit is kept.
void timer0_start(uint8 prescaler, uint8 divider, uint32 count, bool auto_reload) {
    TCFG0.set_field(TCFG0_PRESCALER0, prescaler);
    TCFG1.set_field(TCFG1_MUX0, divider);
    TCNTB0 = count;
    uint32 reload = auto_reload ? TCON_AUTO_RELOAD : 0;
    TCON.set_field(TCON_TIMER0, TCON_MANUAL_UPDATE | reload);
    TCON.set_field(TCON_TIMER0, TCON_START | reload);
}

// The tick's timer settings by range of ticks per second; the clocks are those MCLK = 64 MHz gives.
struct TickRange {
    uint16 max_tps;
    uint8 prescaler;
    uint8 divider;
    uint32 clock_hz;
};
constexpr TickRange TICK_RANGES[] = {
    {10, 49, 4, 40000},
    {100, 4, 4, 400000},
    {1000, 0, 3, 4000000},
    {65535, 0, 0, 32000000},
};

// 10 kHz at 64 MHz for timer0_open_ms.
constexpr uint8 MS_PRESCALER = 199;
constexpr uint8 MS_DIVIDER = 4;

void sw_delay_init(void) {
    timer3_start();
    run_delay_loop(CALIBRATION_ITERATIONS);
    sw_delay_calibrate(timer3_stop());
}

}  // namespace

// A loop measured at 0 ticks counts as 1 tick, and a rate above 2^32 - 1 iterations per second is
// kept at 2^32 - 1: no division by zero, no wrapped rate.
void sw_delay_calibrate(uint16 ticks) {
    uint64 per_second = CALIBRATION_DIVIDEND / (ticks != 0 ? ticks : 1u);
    loop_s = per_second > 0xffffffffull ? 0xffffffffu : static_cast<uint32>(per_second);
    loop_ms = loop_s / 1000;
}

void timers_init(void) {
    power_on(TIMER);
    TCFG0 = 0;
    TCFG1 = 0;
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = TCON_MANUAL_UPDATE_ALL;
    TCON = 0;
    sw_delay_init();
}

void sw_delay_ms(uint16 n) { run_delay(static_cast<uint64>(n) * loop_ms); }

void sw_delay_s(uint16 n) { run_delay(static_cast<uint64>(n) * loop_s); }

// 1 ms runs at MCLK / 2 and 1 s runs at MCLK / 2048.
void timer3_delay_ms(uint16 n) { timer3_wait_runs(n, 0, 0, static_cast<uint16>(mclk / 2000)); }

void timer3_delay_s(uint16 n) { timer3_wait_runs(n, 63, 4, static_cast<uint16>(mclk / 2048)); }

void timer3_start(void) { timer3_run_once(tenth_ms_prescaler(), 4, STOPWATCH_FULL); }

uint16 timer3_stop(void) {
    TCON &= ~(TCON_START << TCON_TIMER3.shift);
    return static_cast<uint16>(STOPWATCH_FULL - (TCNTO3 & 0xffff));
}

// A zero time-out has expired at once (timer3_timeout answers 1 straight away).
void timer3_start_timeout(uint16 n) { timer3_run_once(tenth_ms_prescaler(), 4, n); }

uint16 timer3_timeout(void) { return (TCNTO3 & 0xffff) == 0 ? 1 : 0; }

// Zero ticks per second means no tick: timer 0 is left closed.
void timer0_open_tick(void (*isr)(void), uint16 tps) {
    if (tps == 0) {
        timer0_close();
        return;
    }
    timer0_install(isr);
    for (const TickRange &range : TICK_RANGES) {
        if (tps <= range.max_tps) {
            timer0_start(range.prescaler, range.divider, range.clock_hz / tps, true);
            return;
        }
    }
}

// Only TIMER_INTERVAL repeats; any other mode is a single interrupt.
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode) {
    timer0_install(isr);
    timer0_start(MS_PRESCALER, MS_DIVIDER, 10u * ms, mode == TIMER_INTERVAL);
}

void timer0_close(void) {
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCON.set_field(TCON_TIMER0, TCON_MANUAL_UPDATE);
    TCON.set_field(TCON_TIMER0, 0);
    intsrc_close(TIMER0_SOURCE);
}
