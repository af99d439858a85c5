// Clock gating, run in the emulated CPU against the clock-control register.
#include "testbench.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t CLKCON = 0x01d80004;
enum Device : std::uint32_t { TIMER = 3, ZDMA = 4, SIO = 5, LCD = 6, BDMA = 7, UART0 = 8, GPIO = 10, RTC = 11 };

struct GatingCase {
    const char *operation;
    std::uint32_t device;
    std::uint32_t before;
    std::uint32_t after;
};

class PowerTest : public TestbenchTest {};

TEST_F(PowerTest, OnAndOffChangeTheDeviceAndItsBusClocks) {
    const GatingCase cases[] = {
        {"power_on", UART0, 0x000, 0x580},                                      // with the BDMA and GPIO clocks
        {"power_on", RTC, 0x000, 0x880},                                        // with the BDMA clock only
        {"power_on", ZDMA, 0x000, 0x010},                                       // alone
        {"power_on", TIMER, 0x000, 0x488}, {"power_off", UART0, 0x580, 0x480},  // GPIO still on keeps bit 7
        {"power_off", GPIO, 0x480, 0x000},                                 // the last bus device takes bit 7 with it
        {"power_off", RTC, 0x8a0, 0x0a0},                                  // SIO still on
        {"power_off", BDMA, 0x580, 0x500},                                 // bit 7 goes whatever else is on
        {"power_off", ZDMA, 0x090, 0x080}, {"power_on", 2, 0x580, 0x580},  // not devices: ignored
        {"power_on", 15, 0x580, 0x580},    {"power_off", 200, 0x580, 0x580},   {"power_off", 1, 0x583 & ~0x3u, 0x580},
    };
    for (const auto &c : cases) {
        board.device_write(CLKCON, c.before);
        board.call(c.operation, {c.device});
        EXPECT_EQ(hex32(board.device_read(CLKCON)), hex32(c.after))
            << c.operation << "(" << c.device << ") on CLKCON = " << hex32(c.before);
    }
}

TEST_F(PowerTest, StatusReadsTheDeviceBit) {
    EXPECT_EQ(board.call("power_status", {LCD}), 1u) << "every device is clocked after reset";
    board.call("power_off", {LCD});
    EXPECT_EQ(board.call("power_status", {LCD}), 0u);
    EXPECT_EQ(board.call("power_status", {GPIO}), 1u);
    EXPECT_EQ(board.call("power_status", {40}), 0u) << "no CLKCON bit 40";
}

}  // namespace
}  // namespace tarvo::test
