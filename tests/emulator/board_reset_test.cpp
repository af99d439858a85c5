// A watchdog expiry with its reset enabled, on the board with its CPU: every device is reset,
// and the monitor stops the watchdog and enters main again.
#include <gtest/gtest.h>

#include "core/address_map.h"
#include "testbench.h"

namespace tarvo {
namespace {

using namespace map;

class WatchdogResetTest : public test::TestbenchTest {};

TEST_F(WatchdogResetTest, AnExpiryWithResetEnabledResetsTheBoard) {
    constexpr std::uint32_t kEnable = 1u << 5, kReset = 1u << 0;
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
