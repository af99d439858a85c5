// The watchdog model: its power-on state, counting at the prescaled rate, the reload at 0, and
// what an expiry does (interrupt request, board reset).
#include <gtest/gtest.h>

#include "board.h"
#include "devices/intc.h"
#include "devices/watchdog.h"
#include "testbench.h"

namespace tarvo {
namespace {

constexpr std::uint32_t WTCON = 0x01d30000, WTDAT = 0x01d30004, WTCNT = 0x01d30008;
constexpr std::uint32_t INTPND = 0x01e00004, ULCON1 = 0x01d04000;
constexpr std::uint32_t kEnable = 1u << 5, kInterrupt = 1u << 2, kReset = 1u << 0;
constexpr unsigned WDT = 15;

class WatchdogModelTest : public ::testing::Test {
protected:
    // Moves the clock on (no CPU running), running each event at its time.
    void advance(Time by) { board.scheduler().run_until(board.now() + by); }
    Time counts(std::uint64_t n, std::uint64_t prescaler, std::uint64_t divider) {
        return board.scheduler().cycles(n * (prescaler + 1) * divider);
    }
    Board board;
};

TEST_F(WatchdogModelTest, PowersOnRunningWithTheResetEnabled) {
    EXPECT_EQ(board.device_read(WTCON), 0x8021u);
    EXPECT_EQ(board.device_read(WTDAT), 0x8000u);
    EXPECT_EQ(board.device_read(WTCNT), 0x8000u);
    EXPECT_TRUE(board.watchdog().running());
    advance(counts(0x100, 0x80, 16));
    EXPECT_EQ(board.device_read(WTCNT), 0x7f00u) << "prescaler 128, divider 16";
}

TEST_F(WatchdogModelTest, CountsOncePerPrescaledPeriodAndStopsWhenDisabled) {
    struct Case {
        std::uint32_t prescaler, divider_code, divider;
    };
    const Case cases[] = {{0, 0, 16}, {3, 1, 32}, {9, 2, 64}, {255, 3, 128}};
    for (const auto &c : cases) {
        board.device_write(WTCON, 0);
        board.device_write(WTCNT, 1000);
        board.device_write(WTCON, c.prescaler << 8 | c.divider_code << 3 | kEnable);
        advance(counts(10, c.prescaler, c.divider));
        EXPECT_EQ(board.device_read(WTCNT), 990u) << "prescaler " << c.prescaler << ", divider " << c.divider;
        board.device_write(WTCON, c.prescaler << 8 | c.divider_code << 3);
        advance(counts(10, c.prescaler, c.divider));
        EXPECT_EQ(board.device_read(WTCNT), 990u) << "stopped";
    }
}

TEST_F(WatchdogModelTest, AtZeroItReloadsFromWtdatAndRequestsItsInterrupt) {
    board.device_write(WTCON, 0);
    board.device_write(WTDAT, 20);
    board.device_write(WTCNT, 10);
    board.device_write(WTCON, kEnable | kInterrupt);
    advance(counts(10, 0, 16) - 1);
    EXPECT_EQ(board.device_read(INTPND) & (1u << WDT), 0u);
    advance(1);
    EXPECT_EQ(board.device_read(INTPND) & (1u << WDT), 1u << WDT);
    EXPECT_EQ(board.device_read(WTCNT), 20u) << "reloaded";
    advance(counts(5, 0, 16));
    EXPECT_EQ(board.device_read(WTCNT), 15u) << "counting on";
}

TEST_F(WatchdogModelTest, WithoutItsInterruptEnabledAnExpiryRequestsNothing) {
    board.device_write(WTCON, 0);
    board.device_write(WTCNT, 10);
    board.device_write(WTCON, kEnable);
    advance(counts(30, 0, 16));
    EXPECT_EQ(board.device_read(INTPND), 0u);
}

// With the CPU running: an expiry with the reset enabled resets the board, whose monitor then
// stops the watchdog and enters main again.
class WatchdogResetTest : public test::TestbenchTest {};

TEST_F(WatchdogResetTest, AnExpiryWithResetEnabledResetsTheBoard) {
    board.device_write(ULCON1, 0x3);  // a register nothing writes at reset
    board.device_write(WTCON, 0);
    board.device_write(WTCNT, 100);
    board.device_write(WTCON, kEnable | kReset);
    board.run_for(board.scheduler().cycles(99 * 16));
    EXPECT_EQ(board.device_read(ULCON1), 0x3u) << "not yet";
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(board.device_read(ULCON1), 0u) << "the devices were reset";
    EXPECT_EQ(board.device_read(WTCON), 0u) << "the monitor stopped the watchdog";
    EXPECT_EQ(board.cpu().pc(), board.symbol("main")) << "main entered again";
}

}  // namespace
}  // namespace tarvo
