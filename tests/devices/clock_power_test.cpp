// The clock and power model on its own: MCLK from the PLL and the slow clock, the device gates of
// CLKCON, the listeners that follow every change, and the idle request.
#include <gtest/gtest.h>

#include <vector>

#include "core/hex.h"
#include "device_rig.h"

namespace tarvo {
namespace {

using namespace map;

class ClockPowerTest : public ::testing::Test {
protected:
    DeviceRig rig;
};

TEST_F(ClockPowerTest, MclkComesFromThePllUnlessTheSlowClockIsSelected) {
    EXPECT_EQ(rig.clock.mclk(), 51200000u) << "reset: PLLCON 0x38080";
    struct {
        std::uint32_t pllcon, clkslow, mclk;
    } cases[] = {
        {0x38021, 0x08, 64000000},   // the firmware's set-up
        {0x38080, 0x09, 51200000},   // reset values
        {0x20000, 0x00, 160000000},  // SDIV 0, PDIV 0: (32 + 8) x 8 MHz / 2
        {0x38022, 0x00, 32000000},   // SDIV 2
        {0x38021, 0x18, 500000},     // slow: 8 MHz / (2 x 8)
        {0x38021, 0x11, 4000000},    // slow: 8 MHz / (2 x 1)
        {0x38021, 0x10, 8000000},    // slow with SLOW_VAL 0: the input clock
        {0x38021, 0x30, 8000000},    // slow with the PLL off
    };
    for (const auto &c : cases) {
        rig.write(PLLCON, c.pllcon);
        rig.write(CLKSLOW, c.clkslow);
        EXPECT_EQ(rig.clock.mclk(), c.mclk) << "PLLCON " << hex(c.pllcon) << ", CLKSLOW " << hex(c.clkslow);
        EXPECT_EQ(rig.scheduler.mclk(), c.mclk) << "the board's clock follows";
    }
}

TEST_F(ClockPowerTest, EachGateIsItsClkconBit) {
    for (std::uint32_t clkcon : {0x7ff8u, 0x0000u, 0x0588u, 0x4008u}) {
        rig.write(CLKCON, clkcon);
        for (unsigned bit = 3; bit <= 14; ++bit)
            EXPECT_EQ(rig.clock.gate(bit).running(), ((clkcon >> bit) & 1u) != 0)
                << "CLKCON " << hex(clkcon) << ", bit " << bit;
    }
}

TEST_F(ClockPowerTest, ListenersHearOfEveryChangeWithTheNewClockInForce) {
    std::vector<std::uint32_t> heard;
    ClockGate timers = rig.clock.gate(3);
    timers.on_change([&] { heard.push_back(timers.running() ? timers.mclk() : 0); });
    rig.write(PLLCON, 0x38021);
    rig.write(CLKCON, 0x7ff0);
    rig.write(CLKCON, 0x7ff8);
    rig.write(CLKSLOW, 0x18);
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{64000000, 0, 64000000, 500000}));
}

TEST_F(ClockPowerTest, IdleStopsTheCoreAndSleepModesAreTakenAsIdle) {
    rig.write(CLKCON, 0x7ff8);
    EXPECT_FALSE(rig.idle_requested);
    rig.write(CLKCON, 0x7ffc);
    EXPECT_TRUE(rig.idle_requested) << "IDLE (bit 2)";
    EXPECT_TRUE(rig.warnings().empty());
    rig.idle_requested = false;
    rig.write(CLKCON, 0x7ff9);
    EXPECT_TRUE(rig.idle_requested) << "STOP (bit 0)";
    ASSERT_EQ(rig.warnings().size(), 1u);
    EXPECT_EQ(rig.warnings()[0], "clock and power: SL_IDLE/STOP requested; treated as IDLE");
}

}  // namespace
}  // namespace tarvo
