// The watchdog model: its power-on state, counting at the prescaled rate, the reload at 0, what
// an expiry does (interrupt request, reset request), and a change of MCLK.
#include <gtest/gtest.h>

#include <vector>

#include "device_rig.h"
#include "devices/watchdog.h"

namespace tarvo {
namespace {

using namespace map;

constexpr std::uint32_t kEnable = 1u << 5, kInterrupt = 1u << 2, kReset = 1u << 0;
constexpr unsigned WDT = bit_of(IrqSource::Wdt);

// The watchdog's reset request only records its time in `resets`, so a test can run on past an
// expiry and count the requests.
class WatchdogModelTest : public ::testing::Test {
protected:
    WatchdogModelTest() { rig.attach(kWatchdogBase, 0x0c, watchdog); }
    void advance(Time by) { rig.advance(by); }
    // The board time of `n` counts, each (prescaler + 1) * divider MCLK cycles: counts(10, 3, 32)
    // is 1280 cycles. The conversion uses the clock at the call, so the same arguments give a
    // longer time once MCLK is lowered.
    Time counts(std::uint64_t n, std::uint64_t prescaler, std::uint64_t divider) {
        return rig.scheduler.cycles(n * (prescaler + 1) * divider);
    }
    // Stopped, WTCNT = `count`, then started with `wtcon` (prescaler 0, divider 16, enabled).
    void start(std::uint32_t count, std::uint32_t wtcon) {
        rig.write(WTCON, 0);
        rig.write(WTCNT, count);
        rig.write(WTCON, wtcon);
    }

    DeviceRig rig;
    std::vector<Time> resets;
    // Declared after `rig` and `resets`, since it is built from the rig's parts and its callback
    // uses both.
    Watchdog watchdog{rig.scheduler, rig.clock, rig.irqs.line(IrqSource::Wdt), [this] { resets.push_back(rig.now()); }};
};

TEST_F(WatchdogModelTest, PowersOnRunningWithTheResetEnabled) {
    EXPECT_EQ(rig.read(WTCON), 0x8021u);
    EXPECT_EQ(rig.read(WTDAT), 0x8000u);
    EXPECT_EQ(rig.read(WTCNT), 0x8000u);
    EXPECT_TRUE(watchdog.running());
    advance(counts(0x100, 0x80, 16));
    EXPECT_EQ(rig.read(WTCNT), 0x7f00u) << "prescaler 128, divider 16";
    // With the 0x100 counts above this makes 0x8000, less one unit of time, to pin the expiry to
    // its exact moment.
    advance(counts(0x7f00, 0x80, 16) - 1);
    EXPECT_TRUE(resets.empty());
    advance(1);
    EXPECT_EQ(resets, std::vector<Time>{counts(0x8000, 0x80, 16)}) << "a reset asked for at 0";
    EXPECT_TRUE(rig.irqs.events().empty()) << "its interrupt is off at power-on";
}

TEST_F(WatchdogModelTest, CountsOncePerPrescaledPeriodAndStopsWhenDisabled) {
    struct Case {
        std::uint32_t prescaler, divider_code, divider;
    };
    const Case cases[] = {{0, 0, 16}, {3, 1, 32}, {9, 2, 64}, {255, 3, 128}};
    for (const auto &c : cases) {
        // The prescaler goes in from bit 8 and the divider code from bit 3: {3, 1, 32} gives 0x328
        // with the enable bit.
        start(1000, c.prescaler << 8 | c.divider_code << 3 | kEnable);
        advance(counts(10, c.prescaler, c.divider));
        EXPECT_EQ(rig.read(WTCNT), 990u) << "prescaler " << c.prescaler << ", divider " << c.divider;
        rig.write(WTCON, c.prescaler << 8 | c.divider_code << 3);
        advance(counts(10, c.prescaler, c.divider));
        EXPECT_EQ(rig.read(WTCNT), 990u) << "stopped";
    }
}

TEST_F(WatchdogModelTest, AtZeroItReloadsFromWtdatAndPulsesItsInterrupt) {
    rig.write(WTCON, 0);
    rig.write(WTDAT, 20);
    // The start count differs from WTDAT, so the first expiry after 10 counts shows that WTCNT was
    // used, and the 15 read later (20 - 5) that WTDAT was.
    start(10, kEnable | kInterrupt);
    Time begin = rig.now();
    advance(counts(10, 0, 16) + counts(5, 0, 16));
    EXPECT_EQ(rig.irqs.events(),
              (std::vector<IrqRecorder::Event>{{begin + counts(10, 0, 16), WDT, IrqRecorder::Kind::Pulse}}));
    EXPECT_EQ(rig.read(WTCNT), 15u) << "reloaded with 20 and counting on";
    EXPECT_TRUE(resets.empty()) << "reset not enabled";
}

TEST_F(WatchdogModelTest, WithItsResetEnabledAnExpiryAsksForAResetOnly) {
    start(100, kEnable | kReset);
    Time begin = rig.now();
    // WTDAT still holds 0x8000 here, so the 150 counts after the expiry are too few for a second
    // one.
    advance(counts(250, 0, 16));
    EXPECT_EQ(resets, std::vector<Time>{begin + counts(100, 0, 16)});
    EXPECT_TRUE(rig.irqs.events().empty());
}

TEST_F(WatchdogModelTest, AChangeOfMclkTimesTheRemainingCountsAtTheNewRate) {
    rig.run_at_64mhz();
    start(1000, kEnable | kInterrupt);
    advance(counts(100, 0, 16));
    rig.write(PLLCON, 0x38022);  // 32 MHz
    Time changed = rig.now();
    advance(counts(100, 0, 16));
    EXPECT_EQ(rig.read(WTCNT), 800u) << "100 counts of 32 MHz";
    // Of the 900 counts left at the change 100 have passed, so this advances the last 800, to the
    // very moment of the expiry.
    advance(changed + counts(900, 0, 16) - rig.now());
    EXPECT_EQ(rig.irqs.events(),
              (std::vector<IrqRecorder::Event>{{changed + counts(900, 0, 16), WDT, IrqRecorder::Kind::Pulse}}));
}

}  // namespace
}  // namespace tarvo
