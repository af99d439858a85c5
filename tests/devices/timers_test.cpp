// The PWM timers model on its own: the live count over board time, one-shot runs, auto-reload,
// stopping, the clock gate, the rate fields of every timer and their interrupt bits.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/timers.h"

namespace tarvo {
namespace {

constexpr std::uint32_t TCFG0 = 0x01d50000, TCFG1 = 0x01d50004, TCON = 0x01d50008;
constexpr std::uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, INTPND = 0x01e00004, I_ISPC = 0x01e00024;
constexpr std::uint32_t TCNTB0 = 0x01d5000c, TCNTO0 = 0x01d50014;
constexpr std::uint32_t kTimer0Bit = 1u << 13;

std::uint32_t tcntb(unsigned n) { return n < 5 ? 0x01d5000c + 12 * n : 0x01d50048; }
std::uint32_t tcnto(unsigned n) { return n < 5 ? 0x01d50014 + 12 * n : 0x01d5004c; }
std::uint32_t tcon_shift(unsigned n) { return n == 0 ? 0 : 4 + 4 * n; }

class TimersDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { board.device_write(PLLCON, 0x38021); }  // 64 MHz

    void advance(Time d) { board.scheduler().run_until(board.now() + d); }
    // Timer 0 at 10 kHz (prescaler 199, 1/32) loaded with `count` by a manual update, then started.
    void start_timer0(std::uint32_t count, bool auto_reload) {
        board.device_write(TCFG0, 199);
        board.device_write(TCFG1, 4);
        board.device_write(TCNTB0, count);
        board.device_write(TCON, 0x2);
        board.device_write(TCON, auto_reload ? 0x9 : 0x1);
    }
    bool timer0_pending() { return board.device_read(INTPND) & kTimer0Bit; }
    void clear_timer0() { board.device_write(I_ISPC, kTimer0Bit); }

    Board board;
    static constexpr Time kTick = 100 * kMicrosecond;
};

TEST_F(TimersDeviceTest, CountFollowsTheClockAndStopsAtZeroOneShot) {
    board.device_write(TCFG0, 199);
    board.device_write(TCFG1, 4);
    board.device_write(TCNTB0, 1000);
    board.device_write(TCON, 0x2);
    advance(5 * kMillisecond);
    EXPECT_EQ(board.device_read(TCNTO0), 1000u) << "a manual update holds the counter at TCNTB0";
    board.device_write(TCON, 0x1);
    struct Sample {
        Time at;  // since the start
        std::uint32_t count;
        bool pending;
    };
    const Sample samples[] = {
        {0, 1000, false},
        {kTick / 2, 1000, false},
        {kTick, 999, false},
        {500 * kTick + kTick / 2, 500, false},
        {999 * kTick, 1, false},
        {1000 * kTick, 0, true},
        {5000 * kTick, 0, true},
    };
    Time start = board.now();
    for (const Sample &s : samples) {
        advance(start + s.at - board.now());
        EXPECT_EQ(board.device_read(TCNTO0), s.count) << "TCNTO0 at " << to_ms(s.at) << " ms";
        EXPECT_EQ(timer0_pending(), s.pending) << "INTPND bit 13 at " << to_ms(s.at) << " ms";
    }
    clear_timer0();
    advance(1 * kSecond);
    EXPECT_FALSE(timer0_pending()) << "a one-shot run interrupts once";
}

TEST_F(TimersDeviceTest, AutoReloadLoadsTheBufferAsTheCountReachesZero) {
    start_timer0(9, true);
    Time start = board.now();
    // Each period is TCNTB0 ticks: the buffer is loaded at the instant the count reaches 0.
    for (Time expiry : {9 * kTick, 18 * kTick, 27 * kTick}) {
        advance(start + expiry - kTick / 2 - board.now());
        EXPECT_FALSE(timer0_pending()) << "half a tick before " << to_ms(expiry) << " ms";
        EXPECT_EQ(board.device_read(TCNTO0), 1u);
        advance(kTick / 2);
        EXPECT_TRUE(timer0_pending()) << "at " << to_ms(expiry) << " ms";
        EXPECT_EQ(board.device_read(TCNTO0), 9u) << "reloaded";
        clear_timer0();
    }
    // A new buffer value takes effect at the next reload.
    board.device_write(TCNTB0, 99);
    advance(8 * kTick);
    EXPECT_FALSE(timer0_pending());
    advance(kTick);
    EXPECT_TRUE(timer0_pending()) << "the period in progress keeps its length";
    EXPECT_EQ(board.device_read(TCNTO0), 99u);
    clear_timer0();
    advance(98 * kTick);
    EXPECT_FALSE(timer0_pending());
    advance(kTick);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, StoppingFreezesTheCountAndStartingGoesOn) {
    start_timer0(1000, false);
    advance(100 * kTick);
    board.device_write(TCON, 0x0);
    advance(1 * kSecond);
    EXPECT_EQ(board.device_read(TCNTO0), 900u) << "frozen while stopped";
    board.device_write(TCON, 0x1);
    advance(900 * kTick);
    EXPECT_EQ(board.device_read(TCNTO0), 0u);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, GatedClockFreezesTheCounters) {
    start_timer0(1000, false);
    advance(100 * kTick);
    board.device_write(CLKCON, board.device_read(CLKCON) & ~(1u << 3));
    board.timers().clock_changed();
    advance(1 * kSecond);
    EXPECT_EQ(board.device_read(TCNTO0), 900u);
    EXPECT_FALSE(timer0_pending());
    board.device_write(CLKCON, board.device_read(CLKCON) | (1u << 3));
    board.timers().clock_changed();
    advance(900 * kTick);
    EXPECT_TRUE(timer0_pending());
}

TEST_F(TimersDeviceTest, EveryTimerHasItsOwnRateFieldsAndInterruptBit) {
    // Prescaler 9 and 1/4 in the timer's own fields: 40 MCLK cycles (0.625 us) per tick.
    for (unsigned n = 0; n < Timers::kCount; ++n) {
        board.reset();
        board.device_write(PLLCON, 0x38021);
        board.device_write(TCFG0, 9u << (8 * (n / 2)));
        board.device_write(TCFG1, 1u << (4 * n));
        board.device_write(tcntb(n), 1000);
        board.device_write(TCON, 0x2u << tcon_shift(n));
        board.device_write(TCON, 0x1u << tcon_shift(n));
        advance(624 * kMicrosecond);
        EXPECT_EQ(board.device_read(tcnto(n)), 2u) << "timer " << n;
        EXPECT_EQ(board.device_read(INTPND), 0u) << "timer " << n;
        advance(1 * kMicrosecond);
        EXPECT_EQ(board.device_read(INTPND), 1u << (13 - n)) << "timer " << n << " at 625 us";
    }
}

TEST_F(TimersDeviceTest, Timer5AutoReloadIsBit26) {
    board.device_write(TCFG0, 199u << 16);
    board.device_write(TCFG1, 3u << 20);  // 1/16: 50 us ticks
    board.device_write(tcntb(5), 4);
    board.device_write(TCON, 1u << 25);
    board.device_write(TCON, (1u << 24) | (1u << 26));
    advance(10 * 50 * kMicrosecond);
    EXPECT_EQ(board.device_read(tcnto(5)), 2u) << "reloaded at 4 and 8 ticks, two ticks down from there";
}

TEST_F(TimersDeviceTest, ExternalClockInputsOfTimers4And5DoNotCount) {
    board.device_write(TCFG1, 4u << 16);
    board.device_write(tcntb(4), 10);
    board.device_write(TCON, 0x2u << 20);
    board.device_write(TCON, 0x1u << 20);
    advance(1 * kSecond);
    EXPECT_EQ(board.device_read(tcnto(4)), 10u);
}

TEST_F(TimersDeviceTest, ResetStopsEverythingAndCancelsExpiries) {
    start_timer0(10, true);
    board.reset();
    board.device_write(PLLCON, 0x38021);
    advance(1 * kSecond);
    EXPECT_FALSE(timer0_pending());
    EXPECT_EQ(board.device_read(TCNTO0), 0u);
    EXPECT_EQ(board.device_read(TCON), 0u);
}

}  // namespace
}  // namespace tarvo
