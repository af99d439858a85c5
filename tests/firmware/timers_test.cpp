// The timers module run in the emulated CPU: the reset and calibration, the software and timer-3
// delays on board time, the stopwatch and time-out, and the timer-0 tick and interrupts.
#include <cmath>
#include <utility>
#include <vector>

#include "testbench.h"

#include "devices/interrupt_sources.h"

namespace tarvo::test {
namespace {

// TCNTB0, TCNTB3 and TCNTB5 hold the values their counters are loaded from, while TCNTO0 and
// TCNTO3 show the running counts. TCFG0 carries the prescalers, TCFG1 the divider choices, and
// TCON a group of control bits per timer.
constexpr std::uint32_t TCFG0 = 0x01d50000, TCFG1 = 0x01d50004, TCON = 0x01d50008, TCNTB0 = 0x01d5000c,
                        TCMPB0 = 0x01d50010, TCNTO0 = 0x01d50014, TCNTB3 = 0x01d50030, TCNTO3 = 0x01d50038,
                        TCNTB5 = 0x01d50048;
constexpr std::uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, CLKSLOW = 0x01d80008;
// A set bit in INTMSK keeps its source from interrupting, so an open interrupt reads as 0 and a
// closed one as 1. The timer's own bit and BIT_GLOBAL must both be clear for a timer-0 interrupt
// to get through.
constexpr std::uint32_t INTMSK = 0x01e0000c, INTPND = 0x01e00004;
// The word in RAM that holds the address of timer 0's handler; tests read it to see which handler
// is installed.
constexpr std::uint32_t pISR_TIMER0 = 0x0c7fff54;
constexpr std::uint32_t BIT_TIMER0 = mask_of(IrqSource::Timer0), BIT_GLOBAL = 1u << 26;

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Tests start with a 64 MHz clock and with the software delays calibrated for it. They call driver
// functions by symbol name in the emulated CPU and judge them by board time, by register contents
// or by the logged bus writes.
class TimersTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        // The clock comes before timers_init, which times its delay loop: rates measured at
        // another MCLK would make the later delays the wrong length.
        run_at_64mhz();
        board.call("timers_init");
    }
    // The clock sys_init leaves: the PLL at 64 MHz and `mclk` saying so.
    void run_at_64mhz() {
        // Both settings are needed: PLLCON decides how fast the emulated CPU and timers run, while
        // the driver works out its prescalers from `mclk`. With just one of them changed, a
        // stopwatch tick would no longer be 0.1 ms.
        board.device_write(PLLCON, 0x38021);
        board.write32(board.symbol("mclk"), 64000000);
    }
    // Board time that a call takes.
    Time duration(const char *function, std::initializer_list<std::uint32_t> args) {
        Time start = board.now();
        board.call(function, args, 20 * kSecond);
        return board.now() - start;
    }
    // The writes a call makes to the registers from `first` to `last`, in order.
    Writes writes_during(const char *function, std::initializer_list<std::uint32_t> args, std::uint32_t first,
                         std::uint32_t last) {
        // Clearing the log first keeps earlier accesses from being counted as the call's own.
        board.bus().clear_log();
        board.bus().set_logging(true);
        board.call(function, args);
        board.bus().set_logging(false);
        Writes writes;
        for (const Access &a : board.bus().log())
            if (a.write && a.address >= first && a.address <= last)
                writes.emplace_back(a.address, a.value);
        return writes;
    }
    std::uint32_t irqs() { return board.read32(board.symbol("tb_timer0_irqs")); }
    // IRQ taken at the core, vectored, every source still masked.
    void enable_irq() { board.call("tb_irq_open", {0}); }
    void open_tick(std::uint32_t tps) { board.call("timer0_open_tick", {board.symbol("tb_timer0_count"), tps}); }
};

void expect_close(Time measured, Time wanted, double tolerance, const std::string &what) {
    // The allowance is a share of the wanted time plus a fixed 0.02 ms for the call itself. At a
    // tolerance of 0.01 that is 5.02 ms either way for 500 ms and 0.03 ms for 1 ms; a wanted time
    // of 0 leaves just the 20 us.
    double error = std::fabs(to_ms(measured) - to_ms(wanted));
    EXPECT_LE(error, to_ms(wanted) * tolerance + 0.02)
        << what << " lasted " << to_ms(measured) << " ms of board time, want " << to_ms(wanted) << " ms";
}

TEST_F(TimersTest, InitResetsEveryTimerThenStopsThem) {
    Writes writes = writes_during("timers_init", {}, TCFG0, TCNTB5);
    Writes reset;
    // The gaps in the address list, such as TCNTO0 at 0x01d50014 and TCNTO3 at 0x01d50038, are the
    // running counts, which are there to be read. TCON is checked after the zeros.
    for (std::uint32_t address : {TCFG0, TCFG1, 0x01d5000cu, 0x01d50010u, 0x01d50018u, 0x01d5001cu, 0x01d50024u,
                                  0x01d50028u, 0x01d50030u, 0x01d50034u, 0x01d5003cu, 0x01d50040u, TCNTB5})
        reset.emplace_back(address, 0);
    // 0x2222202 sets bits 1, 9, 13, 17, 21 and 25, one manual-update bit per timer. This loads the
    // zeros into the counters, so it has to follow them.
    reset.emplace_back(TCON, 0x2222202);
    reset.emplace_back(TCON, 0);
    // The calibration goes on to use timer 3, so more writes can follow and just the front of the
    // list is compared. The size check keeps the end iterator below inside the vector.
    ASSERT_GE(writes.size(), reset.size());
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + static_cast<long>(reset.size())), reset)
        << "zeros into every buffer, then a manual update of all six timers, then all stopped";
    EXPECT_TRUE(board.device_read(CLKCON) & (1u << 3)) << "the timers' clock is on";
}

TEST_F(TimersTest, CalibrationTakesTheRatesFromTheMeasuredLoop) {
    // What timers_init measured: timer3_stop's reading of TCNTO3 at the end of the loop.
    board.bus().clear_log();
    board.bus().set_logging(true);
    board.call("timers_init");
    board.bus().set_logging(false);
    std::uint32_t last_count = 0;
    // Each read of TCNTO3 overwrites the one before, which leaves the last value the driver saw.
    for (const Access &a : board.bus().log())
        if (!a.write && a.address == TCNTO3)
            last_count = a.value;
    // Timer 3 counts down from 0xffff, so the distance from there is the elapsed time. With 0.1 ms
    // a tick, 10^6 iterations in n ticks make 10^6 x 10^4 / n = 10^10 / n iterations a second.
    std::uint64_t ticks = 0xffff - last_count;
    ASSERT_GT(ticks, 1000u) << "1 000 000 iterations take well over 0.1 s at 64 MHz";
    std::uint32_t loop_s = board.read32(board.symbol("loop_s"));
    EXPECT_EQ(loop_s, 10000000000ull / ticks) << "measured " << ticks << " ticks of 0.1 ms";
    EXPECT_EQ(board.read32(board.symbol("loop_ms")), loop_s / 1000);
}

TEST_F(TimersTest, CalibrationArithmetic) {
    struct Case {
        std::uint32_t ticks, loop_s, loop_ms;
    };
    // The rows follow 10^10 / ticks, rounded down, then a division by 1000. 65535 ticks give
    // 152590 and then 152. 2 ticks would give 5 000 000 000, above the 32-bit limit of 4 294 967
    // 295, so loop_s stays at that limit and loop_ms is 4294967.
    const Case cases[] = {
        {2000, 5000000, 5000},     {3, 3333333333u, 3333333},
        {65535, 152590, 152},      {2, 0xffffffffu, 4294967},  // 5 * 10^9 does not fit: the fastest rate there is
        {0, 0xffffffffu, 4294967},                             // no division by zero: counts as 1 tick
    };
    for (const Case &c : cases) {
        board.call("sw_delay_calibrate", {c.ticks});
        EXPECT_EQ(board.read32(board.symbol("loop_s")), c.loop_s) << c.ticks << " ticks";
        EXPECT_EQ(board.read32(board.symbol("loop_ms")), c.loop_ms) << c.ticks << " ticks";
    }
}

TEST_F(TimersTest, SoftwareDelaysLastTheirTimeOnTheBoardClock) {
    expect_close(duration("sw_delay_ms", {500}), 500 * kMillisecond, 0.01, "sw_delay_ms(500)");
    expect_close(duration("sw_delay_ms", {1}), 1 * kMillisecond, 0.01, "sw_delay_ms(1)");
    // A zero delay has just the fixed 20 us to return in. A loop that counted down before testing
    // for zero would wrap and run about 2^32 times.
    expect_close(duration("sw_delay_ms", {0}), 0, 0, "sw_delay_ms(0)");
    expect_close(duration("sw_delay_s", {2}), 2 * kSecond, 0.01, "sw_delay_s(2)");
}

// Before timers_init: the rates are 0 and the delay loop has never run.
using UncalibratedTimersTest = TestbenchTest;

// This suite goes without the TimersTest set-up, so loop_s and loop_ms are still 0 and a delay of
// any length works out at zero iterations.
TEST_F(UncalibratedTimersTest, SoftwareDelaysReturnAtOnce) {
    board.set_timing(TimingMode::Fixed);  // the bound: a few hundred instructions of four cycles
    Time start = board.now();
    board.call("sw_delay_ms", {1000});
    board.call("sw_delay_s", {10});
    EXPECT_LT(board.now() - start, 20 * kMicrosecond);
}

TEST_F(UncalibratedTimersTest, LongDelaysKeepTheirLengthPastTwoToThe32Iterations) {
    board.call("sw_delay_calibrate", {3});  // loop_s = 3 333 333 333
    // sw_delay_s(5) run by hand; each loop is skipped as it starts (straight back to its
    // caller, as if it had run) and its count is added up. The loop must not have run before
    // its breakpoint is set, and a call between stops makes the board stop at the next entry
    // rather than step over it.
    std::uint32_t loop = board.symbol("run_delay_loop");
    // The call is made up by hand as the ARM calling convention has it: the seconds in r0 and the
    // return address in r14. When the delay returns, the CPU goes on in main.
    board.cpu().set_r(0, 5);
    board.cpu().set_r(14, board.symbol("main"));
    board.cpu().set_pc(board.symbol("sw_delay_s"));
    std::uint64_t total = 0;
    int loops = 0;
    // The loop ends when run_to reports something other than the breakpoint, as when 10 ms pass
    // without another entry.
    while (board.run_to(loop, 10 * kMillisecond) == Stop::Breakpoint) {
        // At the entry r0 holds the iteration count and r14 the address to go back to.
        total += board.cpu().r(0);
        ++loops;
        board.cpu().set_pc(board.cpu().r(14));
        board.call("timer3_timeout");
    }
    // The sum is 16 666 666 665, too large for 32 bits, hence the 64-bit total. Three loops of 4
    // 294 967 295 make 12 884 901 885 and leave 3 781 764 780 for the fourth.
    EXPECT_EQ(total, 5ull * 3333333333ull);
    EXPECT_EQ(loops, 4) << "three loops of 2^32 - 1 iterations and the rest";
}

TEST_F(TimersTest, Timer3DelaysLastTheirTime) {
    expect_close(duration("timer3_delay_ms", {0}), 0, 0, "timer3_delay_ms(0)");
    expect_close(duration("timer3_delay_ms", {1}), 1 * kMillisecond, 0.01, "timer3_delay_ms(1)");
    expect_close(duration("timer3_delay_ms", {250}), 250 * kMillisecond, 0.01, "timer3_delay_ms(250)");
    expect_close(duration("timer3_delay_s", {2}), 2 * kSecond, 0.01, "timer3_delay_s(2)");
    // This reads what the call above left behind, so another timer-3 call in between would change
    // the result.
    EXPECT_EQ(board.device_read(TCNTB3), 31250u) << "the last run was timer3_delay_s's";
}

TEST_F(TimersTest, StopwatchCountsTenthsOfAMillisecondAndSaturates) {
    board.call("timer3_start");
    EXPECT_LE(board.call("timer3_stop"), 1u) << "stopped at once";
    board.call("timer3_start");
    board.run_for(1 * kSecond);
    std::uint32_t one_second = board.call("timer3_stop");
    // One second is 10 000 ticks of 0.1 ms; one more is allowed for the time the calls themselves
    // take.
    EXPECT_GE(one_second, 10000u);
    EXPECT_LE(one_second, 10001u);
    board.call("timer3_start");
    // 7 s would be 70 000 ticks, but a 16-bit count can go down by 65 535 at most, which is 6.5535
    // s.
    board.run_for(7 * kSecond);
    EXPECT_EQ(board.call("timer3_stop"), 65535u) << "the one-shot count stops at 0";
}

TEST_F(TimersTest, StopwatchFollowsMclk) {
    board.device_write(CLKSLOW, 0x10);  // slow mode, undivided: MCLK = 8 MHz
    board.write32(board.symbol("mclk"), 8000000);
    board.call("timer3_start");
    // Timer 3's prescaler sits in bits 8 to 15 and divides by its value plus one: 8 MHz / 25 is
    // 320 kHz, and a further division by 32 gives 10 kHz. With the divisor of 200 that suits 64
    // MHz, a second would read as 1250 ticks.
    EXPECT_EQ(board.device_read(TCFG0) >> 8 & 0xff, 24u) << "8 MHz / 320 kHz - 1";
    board.run_for(1 * kSecond);
    std::uint32_t one_second = board.call("timer3_stop");
    EXPECT_GE(one_second, 10000u);
    EXPECT_LE(one_second, 10001u);
}

TEST_F(TimersTest, TimeOutExpiresAfterItsTicks) {
    // 5000 ticks of 0.1 ms are 500 ms, with one query 1 ms before that and one 1 ms after. Asking
    // must not restart the count, or the last answer would still be 0.
    board.call("timer3_start_timeout", {5000});
    EXPECT_EQ(board.device_read(TCNTB3), 5000u);
    EXPECT_EQ(board.call("timer3_timeout"), 0u);
    board.run_for(499 * kMillisecond);
    EXPECT_EQ(board.call("timer3_timeout"), 0u) << "at 499 ms of 500";
    board.run_for(2 * kMillisecond);
    EXPECT_EQ(board.call("timer3_timeout"), 1u) << "at 501 ms of 500";
}

TEST_F(TimersTest, ZeroTimeOutHasExpiredAtOnce) {
    Time start = board.now();
    board.call("timer3_start_timeout", {0}, 1 * kMillisecond);
    EXPECT_LT(board.now() - start, 20 * kMicrosecond) << "no wait for a count that never shows";
    EXPECT_EQ(board.call("timer3_timeout"), 1u);
}

TEST_F(TimersTest, TickSettingsByRate) {
    struct Case {
        std::uint32_t tps, prescaler, mux, count;
    };
    // The count is 64 MHz / (prescaler + 1) / divider / tps, rounded down, where mux 4, 3 and 0
    // divide by 32, 16 and 2. For 11 a second, 64 MHz / 5 / 32 is 400 kHz, and 400 000 / 11 gives
    // 36363. The pairs 10 and 11, 100 and 101, 1000 and 1001 stand on either side of a change of
    // setting.
    const Case cases[] = {
        {100, 4, 4, 4000},  {1, 49, 4, 40000},  {10, 49, 4, 4000},   {11, 4, 4, 36363},
        {101, 0, 3, 39603}, {1000, 0, 3, 4000}, {1001, 0, 0, 31968}, {65535, 0, 0, 488},
    };
    for (const Case &c : cases) {
        // Timer 3's fields and the dead-zone bit belong to others and must survive.
        board.device_write(TCFG0, 0xab00);
        board.device_write(TCFG1, 0x3000);
        board.device_write(TCON, 0x10);
        // Timer 0 and the global bit start masked, so the check below shows that the call opened
        // both.
        board.device_write(INTMSK, 0x07ffffff);
        Writes tcon = writes_during("timer0_open_tick", {board.symbol("tb_timer0_count"), c.tps}, TCON, TCON);
        std::string at = "tps " + std::to_string(c.tps);
        EXPECT_EQ(board.device_read(TCFG0), 0xab00 | c.prescaler) << at;
        EXPECT_EQ(board.device_read(TCFG1), 0x3000 | c.mux) << at;
        EXPECT_EQ(board.device_read(TCNTB0), c.count) << at;
        // 0x1a is the kept dead-zone bit 0x10 with auto-reload 0x8 and manual update 0x2; 0x19 has
        // start, 0x1, in place of the update. The count must be loaded before the timer starts, or
        // the first period would run from an old value.
        EXPECT_EQ(tcon, (Writes{{TCON, 0x1a}, {TCON, 0x19}})) << at << ": manual update, then start, auto-reload";
        EXPECT_EQ(board.read32(pISR_TIMER0), board.symbol("tb_timer0_count")) << at;
        EXPECT_EQ(board.device_read(INTMSK) & (BIT_GLOBAL | BIT_TIMER0), 0u) << at;
        EXPECT_EQ(board.device_read(CLKCON) & 0x88, 0x88u) << at;
    }
}

TEST_F(TimersTest, HundredHertzTickInterruptsEveryTimerPeriod) {
    enable_irq();
    open_tick(100);
    // Each period is TCNTB0 = 4000 ticks of 2.5 us: the 1000th interrupt falls at 10 s.
    board.run_for(10 * kSecond - kMillisecond);
    EXPECT_EQ(irqs(), 999u) << "interrupts just before 10 s of board time";
    // The readings at 9.999 s and 10.001 s bracket the 1000th interrupt. One extra tick of 2.5 us
    // a period would add up to 2.5 ms and fail here.
    board.run_for(2 * kMillisecond);
    EXPECT_EQ(irqs(), 1000u) << "exactly 1000 in 10 s";
}

TEST_F(TimersTest, ZeroTicksPerSecondLeavesTimer0Closed) {
    // With IRQ already open at the core, a timer that ran unmasked would show up in the count.
    enable_irq();
    open_tick(0);
    board.run_for(100 * kMillisecond);
    EXPECT_EQ(irqs(), 0u);
    EXPECT_EQ(board.device_read(TCON) & 0xf, 0u);
    EXPECT_TRUE(board.device_read(INTMSK) & BIT_TIMER0);
    EXPECT_EQ(board.read32(pISR_TIMER0), board.symbol("isr_TIMER0_dummy"));
}

TEST_F(TimersTest, OpenMsInterruptsOnceOrEveryPeriod) {
    struct Case {
        std::uint32_t mode, tcon, after_1100_ms;
    };
    const Case cases[] = {
        {0, 0x1, 1},  // one-shot
        {1, 0x9, 4},  // interval: at 250 ms, then every 2501 ticks
    };
    enable_irq();
    for (const Case &c : cases) {
        // The counter keeps its value from one case to the next, so it is cleared before the timer
        // opens.
        board.write32(board.symbol("tb_timer0_irqs"), 0);
        board.call("timer0_open_ms", {board.symbol("tb_timer0_count"), 250, c.mode});
        std::string at = "mode " + std::to_string(c.mode);
        // 64 MHz / 200 / 32 is 10 kHz, which makes 250 ms a count of 2500.
        EXPECT_EQ(board.device_read(TCFG0) & 0xff, 199u) << at;
        EXPECT_EQ(board.device_read(TCFG1) & 0xf, 4u) << at;
        EXPECT_EQ(board.device_read(TCNTB0), 2500u) << at;
        EXPECT_EQ(board.device_read(TCON) & 0xf, c.tcon) << at;
        board.run_for(249 * kMillisecond);
        EXPECT_EQ(irqs(), 0u) << at << " at 249 ms";
        board.run_for(2 * kMillisecond);
        EXPECT_EQ(irqs(), 1u) << at << " at 251 ms";
        // 249, 2 and 849 ms come to 1100 ms. By then the one-shot must still stand at 1, while the
        // interval timer has been through four periods of about 250 ms.
        board.run_for(849 * kMillisecond);
        EXPECT_EQ(irqs(), c.after_1100_ms) << at << " at 1100 ms";
        board.call("timer0_close");
    }
}

TEST_F(TimersTest, CloseStopsTimer0AndPutsTheDummyBack) {
    enable_irq();
    open_tick(100);
    // 25 ms falls between the second and third 10 ms tick, so the timer is closed in mid-period.
    board.run_for(25 * kMillisecond);
    std::uint32_t clkcon = board.device_read(CLKCON);
    Writes writes = writes_during("timer0_close", {}, TCFG0, TCNTB5);
    // The zeros go into the buffers first, manual update (0x2) loads them, and the final 0 leaves
    // the timer stopped. This is why TCNTO0 reads 0 further down.
    EXPECT_EQ(writes, (Writes{{TCNTB0, 0}, {TCMPB0, 0}, {TCON, 0x2}, {TCON, 0}}));
    EXPECT_EQ(board.read32(pISR_TIMER0), board.symbol("isr_TIMER0_dummy"));
    EXPECT_TRUE(board.device_read(INTMSK) & BIT_TIMER0);
    EXPECT_EQ(board.device_read(CLKCON), clkcon) << "the clock stays on";
    std::uint32_t seen = irqs();
    board.run_for(100 * kMillisecond);
    EXPECT_EQ(irqs(), seen) << "no interrupt after close";
    EXPECT_EQ(board.device_read(TCNTO0), 0u);
    EXPECT_EQ(board.device_read(INTPND) & BIT_TIMER0, 0u);
}

}  // namespace
}  // namespace tarvo::test
