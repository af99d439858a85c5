// The PWM timers model on its own: the live count over board time, one-shot runs, auto-reload,
// stopping, the clock gate and MCLK, the rate fields of every timer and their interrupt bits.
#include <gtest/gtest.h>

#include <string>

#include "device_rig.h"
#include "devices/timers.h"

namespace tarvo {
namespace {

using namespace map;

// Programs the timers through their registers on a 64 MHz rig and reads the live count and INTPND
// just before, at and after the instants an expiry is due. A run is set up in a fixed order:
// prescaler and divider, count buffer, a manual update in TCON, then a second TCON write that
// drops the update bit and sets the start bit. A pending bit stays set until it is written to
// I_ISPC, so tests that look for a further expiry clear it first.
constexpr std::uint32_t kTimer0Bit = mask_of(IrqSource::Timer0);

// Timers 0 to 4 have their registers 12 bytes apart, so timer 3 is at TCNTB0 + 36; timer 5 does
// not follow that step and has its own constant. tcnto() works the same way.
std::uint32_t tcntb(unsigned n) { return n < 5 ? TCNTB0 + 12 * n : TCNTB5; }
std::uint32_t tcnto(unsigned n) { return n < 5 ? TCNTO0 + 12 * n : TCNTO5; }

class TimersDeviceTest : public ::testing::Test {
protected:
    TimersDeviceTest() {
        rig.attach(kTimersBase, 0x50, timers);
        // The tick lengths in these tests rest on this clock: 200 x 32 = 6400 cycles at 64 MHz are
        // the 100 us of kTick.
        rig.run_at_64mhz();
    }

    void advance(Time d) { rig.advance(d); }
    // Timer 0 at 10 kHz (prescaler 199, 1/32) loaded with `count` by a manual update, then started.
    void start_timer0(std::uint32_t count, bool auto_reload) {
        rig.write(TCFG0, 199);
        rig.write(TCFG1, 4);
        rig.write(TCNTB0, count);
        // The manual update copies TCNTB0 into the counter. Without it the run would go on from
        // whatever count was left.
        rig.write(TCON, 0x2);
        // Bit 0 starts and bit 3 reloads. Both values leave the update bit clear, since a set one
        // holds the counter.
        rig.write(TCON, auto_reload ? 0x9 : 0x1);
    }
    bool timer0_pending() { return rig.read(INTPND) & kTimer0Bit; }
    // Writing a one acknowledges that source; the other pending bits are left out of the mask.
    void clear_timer0() { rig.write(I_ISPC, kTimer0Bit); }

    DeviceRig rig;
    Timers timers{rig.scheduler,
                  rig.clock.gate(3),
                  {rig.intc.line(IrqSource::Timer0), rig.intc.line(IrqSource::Timer1), rig.intc.line(IrqSource::Timer2),
                   rig.intc.line(IrqSource::Timer3), rig.intc.line(IrqSource::Timer4),
                   rig.intc.line(IrqSource::Timer5)},
                  rig.device_log("PWM timers")};
    static constexpr Time kTick = 100 * kMicrosecond;
};

TEST_F(TimersDeviceTest, CountFollowsTheClockAndStopsAtZeroOneShot) {
    rig.write(TCFG0, 199);
    rig.write(TCFG1, 4);
    rig.write(TCNTB0, 1000);
    rig.write(TCON, 0x2);
    advance(5 * kMillisecond);
    EXPECT_EQ(rig.read(TCNTO0), 1000u) << "a manual update holds the counter at TCNTB0";
    rig.write(TCON, 0x1);
    struct Sample {
        Time at;  // since the start
        std::uint32_t count;
        bool pending;
    };
    // The count drops at the end of each whole tick: after 500.5 ticks it is 1000 - 500 = 500. The
    // last sample still finds the interrupt pending because nothing has cleared it.
    const Sample samples[] = {
        {0, 1000, false},        {kTick / 2, 1000, false},
        {kTick, 999, false},     {500 * kTick + kTick / 2, 500, false},
        {999 * kTick, 1, false}, {1000 * kTick, 0, true},
        {5000 * kTick, 0, true},
    };
    Time start = rig.now();
    for (const Sample &s : samples) {
        // Steps to an instant measured from the start, so the samples must stand in rising order.
        advance(start + s.at - rig.now());
        EXPECT_EQ(rig.read(TCNTO0), s.count) << "TCNTO0 at " << to_ms(s.at) << " ms";
        EXPECT_EQ(timer0_pending(), s.pending) << "INTPND bit 13 at " << to_ms(s.at) << " ms";
    }
    clear_timer0();
    advance(1 * kSecond);
    EXPECT_FALSE(timer0_pending()) << "a one-shot run interrupts once";
}

TEST_F(TimersDeviceTest, AutoReloadLoadsTheBufferAsTheCountReachesZero) {
    start_timer0(9, true);
    Time start = rig.now();
    // Each period is TCNTB0 ticks: the buffer is loaded at the instant the count reaches 0.
    for (Time expiry : {9 * kTick, 18 * kTick, 27 * kTick}) {
        // At 8.5 ticks into a period of 9, eight have been counted and 1 is left. The half tick
        // that follows lands exactly on the expiry, where the count reads 9 again and never shows
        // 0.
        advance(start + expiry - kTick / 2 - rig.now());
        EXPECT_FALSE(timer0_pending()) << "half a tick before " << to_ms(expiry) << " ms";
        EXPECT_EQ(rig.read(TCNTO0), 1u);
        advance(kTick / 2);
        EXPECT_TRUE(timer0_pending()) << "at " << to_ms(expiry) << " ms";
        EXPECT_EQ(rig.read(TCNTO0), 9u) << "reloaded";
        clear_timer0();
    }
    // A new buffer value takes effect at the next reload.
    rig.write(TCNTB0, 99);
    // The loop ended on an expiry, so the period now running had already loaded 9 before the
    // buffer became 99. It still ends after 8 + 1 ticks.
    advance(8 * kTick);
    EXPECT_FALSE(timer0_pending());
    advance(kTick);
    EXPECT_TRUE(timer0_pending()) << "the period in progress keeps its length";
    EXPECT_EQ(rig.read(TCNTO0), 99u);
    clear_timer0();
    // The period loaded with 99 is quiet for 98 ticks and expires on the next.
    advance(98 * kTick);
    EXPECT_FALSE(timer0_pending());
    advance(kTick);
    EXPECT_TRUE(timer0_pending());
}

// A reload of 0 reaches 0 again at the next tick: one interrupt a tick, and board time goes on
// (a zero-length period once expired for ever at one instant).
TEST_F(TimersDeviceTest, AnAutoReloadOfZeroExpiresOnceATick) {
    // Starts with 1, so the first expiry after one tick is what loads the 0 written next.
    start_timer0(1, true);
    rig.write(TCNTB0, 0);
    Time start = rig.now();
    for (int k = 1; k <= 5; ++k) {
        // Looks half a tick after each expiry, clears the bit and looks again at three quarters; a
        // bit set again by then would mean more than one expiry in the tick.
        advance(start + k * kTick + kTick / 2 - rig.now());
        EXPECT_TRUE(timer0_pending()) << "tick " << k;
        clear_timer0();
        advance(kTick / 4);
        EXPECT_FALSE(timer0_pending()) << "a quarter of a tick after tick " << k;
    }
}

TEST_F(TimersDeviceTest, StoppingFreezesTheCountAndStartingGoesOn) {
    start_timer0(1000, false);
    advance(100 * kTick);
    rig.write(TCON, 0x0);
    advance(1 * kSecond);
    EXPECT_EQ(rig.read(TCNTO0), 900u) << "frozen while stopped";
    // Starts without a manual update, which would load 1000 again. The 900 ticks left then take
    // the count to 0.
    rig.write(TCON, 0x1);
    advance(900 * kTick);
    EXPECT_EQ(rig.read(TCNTO0), 0u);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, GatedClockFreezesTheCounters) {
    start_timer0(1000, false);
    advance(100 * kTick);
    // Bit 3 is the gate the timers were built with. TCON is left alone, so the timer is still
    // started and goes on by itself when the clock returns.
    rig.write(CLKCON, rig.read(CLKCON) & ~(1u << 3));
    advance(1 * kSecond);
    EXPECT_EQ(rig.read(TCNTO0), 900u);
    EXPECT_FALSE(timer0_pending());
    rig.write(CLKCON, rig.read(CLKCON) | (1u << 3));
    advance(900 * kTick);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, AChangeOfMclkTakesEffectAtOnce) {
    start_timer0(1000, false);
    advance(100 * kTick);
    rig.write(PLLCON, 0x38022);  // 32 MHz: a tick of 200 us
    // 100 of the 1000 ticks passed at the old rate; the other 900 take twice as long. One time
    // unit before the end the count is still 1.
    advance(900 * 2 * kTick - 1);
    EXPECT_EQ(rig.read(TCNTO0), 1u);
    EXPECT_FALSE(timer0_pending());
    advance(1);
    EXPECT_TRUE(timer0_pending()) << "900 ticks of 200 us after the change";
}

// Driven through the fields the model's table names, each timer runs as those bits say: the
// table and the behaviour cannot name different bits.
TEST_F(TimersDeviceTest, EveryTimerRunsByTheFieldsItsTableNames) {
    // Looks up a field in the model's own register table; in(word, value) returns the word with
    // the field set, so calls can be nested to set several fields.
    auto field = [this](const char *reg, const std::string &name) { return table_field(timers, reg, name); };
    // Prescaler 9 and 1/4: 40 MCLK cycles (0.625 us) per tick.
    for (unsigned n = 0; n < Timers::kCount; ++n) {
        std::string timer = std::to_string(n);
        // Each pass starts with idle timers and no pending bits, because INTPND is compared as a
        // whole. The clock setting is not reset and stays at 64 MHz.
        timers.reset();
        rig.intc.reset();
        // Timers share prescalers in pairs: n / 2 gives PRESCALER0 for timers 0 and 1, PRESCALER1
        // for 2 and 3, PRESCALER2 for 4 and 5.
        rig.write(TCFG0, field("TCFG0", "PRESCALER" + std::to_string(n / 2)).in(0, 9));
        rig.write(TCFG1, field("TCFG1", "MUX" + timer).in(0, 1));
        rig.write(tcntb(n), 1000);
        rig.write(TCON, field("TCON", "UPDATE" + timer).in(0, 1));
        rig.write(TCON, field("TCON", "START" + timer).in(field("TCON", "RELOAD" + timer).in(0, 1), 1));
        // 624 us are 998.4 ticks of 0.625 us, so 998 have been counted and 2 are left; the full
        // 1000 take 625 us.
        advance(624 * kMicrosecond);
        EXPECT_EQ(rig.read(tcnto(n)), 2u) << "timer " << n;
        EXPECT_EQ(rig.read(INTPND), 0u) << "timer " << n;
        advance(1 * kMicrosecond);
        EXPECT_EQ(rig.read(INTPND), mask_of(timer_source(n))) << "timer " << n << " at 625 us";
        // Half a period is 500 ticks, so a reload of 1000 at the expiry leaves 500.
        advance(625 * kMicrosecond / 2);
        EXPECT_EQ(rig.read(tcnto(n)), 500u) << "timer " << n << " reloaded at 0";
    }
}

// Timer 0 has its reload bit three above its start bit; timer 5 has it two above, at 26 against
// 24, so timer 0's layout cannot simply be shifted up.
TEST_F(TimersDeviceTest, Timer5AutoReloadIsBit26) {
    rig.write(TCFG0, 199u << 16);
    rig.write(TCFG1, 3u << 20);  // 1/16: 50 us ticks
    rig.write(tcntb(5), 4);
    rig.write(TCON, 1u << 25);
    rig.write(TCON, (1u << 24) | (1u << 26));
    advance(10 * 50 * kMicrosecond);
    EXPECT_EQ(rig.read(tcnto(5)), 2u) << "reloaded at 4 and 8 ticks, two ticks down from there";
}

TEST_F(TimersDeviceTest, ExternalClockInputsOfTimers4And5DoNotCount) {
    rig.write(TCFG1, 4u << 16);
    rig.write(tcntb(4), 10);
    rig.write(TCON, 0x2u << 20);
    rig.write(TCON, 0x1u << 20);
    advance(1 * kSecond);
    EXPECT_EQ(rig.read(tcnto(4)), 10u);
    // The same selection written again must not add a second warning.
    rig.write(TCFG1, 4u << 16);
    ASSERT_EQ(rig.warnings().size(), 1u) << "reported once";
    EXPECT_EQ(rig.warnings()[0], "PWM timers: timer 4's external clock input is not connected; it does not count");
}

TEST_F(TimersDeviceTest, ADmaRequestModeIsReportedAndTheTimerInterruptsAsUsual) {
    rig.write(TCFG1, 1u << 24);
    ASSERT_EQ(rig.warnings().size(), 1u);
    EXPECT_EQ(rig.warnings()[0], "PWM timers: DMA requests of timer 0 are not modelled; it interrupts instead");
    start_timer0(10, false);
    advance(10 * kTick);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, ResetStopsEverythingAndCancelsExpiries) {
    start_timer0(10, true);
    timers.reset();
    // The first expiry was due after 10 ticks, or 1 ms. One left in the scheduler by the reset
    // would set the pending bit within this second.
    advance(1 * kSecond);
    EXPECT_FALSE(timer0_pending());
    EXPECT_EQ(rig.read(TCNTO0), 0u);
    EXPECT_EQ(rig.read(TCON), 0u);
}

}  // namespace
}  // namespace tarvo
