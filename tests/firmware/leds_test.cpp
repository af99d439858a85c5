// The LED driver, run in the emulated CPU: each operation is a read-modify-write of PDATB that
// touches only PB9 (left) and PB10 (right), lit by a 0.
#include "testbench.h"

#include "devices/leds.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t CLKCON = 0x01d80004, PCONB = 0x01d20008, PDATB = 0x01d2000c;
constexpr std::uint32_t LEFT = 1, RIGHT = 2, BOTH = 3;
constexpr std::uint32_t kLedBits = 0x600, kOtherBits = 0x1a5;  // a pattern on the other port-B pins

class LedsTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.device_write(PCONB, 0x000);  // every pin an output: PDATB reads back its latch
        board.device_write(PDATB, kLedBits | kOtherBits);
    }
    std::uint32_t pdatb() { return board.device_read(PDATB); }
    std::uint32_t status(std::uint32_t led) { return board.call("led_status", {led}); }
};

TEST_F(LedsTest, InitMakesBothPinsDarkOutputs) {
    board.device_write(CLKCON, 0);
    board.device_write(PCONB, 0x7ff);
    board.device_write(PDATB, 0);
    board.call("leds_init");
    EXPECT_EQ(hex32(board.device_read(PCONB)), hex32(0x1ff)) << "PB9 and PB10 outputs, the rest kept";
    EXPECT_EQ(hex32(pdatb() & kLedBits), hex32(kLedBits)) << "both dark";
    EXPECT_FALSE(board.leds().lit(Leds::kLeft));
    EXPECT_FALSE(board.leds().lit(Leds::kRight));
    EXPECT_EQ(board.device_read(CLKCON) & (1u << 10), 1u << 10) << "GPIO clocked";
}

TEST_F(LedsTest, OnOffAndToggleChangeOnlyTheLedsNamed) {
    struct Step {
        const char *operation;
        std::uint32_t led;
        std::uint32_t led_bits;  // PB10..PB9 after the step
    };
    const Step steps[] = {
        {"led_on", BOTH, 0x000},     {"led_off", RIGHT, 0x400},   {"led_off", RIGHT, 0x400},
        {"led_toggle", LEFT, 0x600}, {"led_toggle", LEFT, 0x400}, {"led_toggle", BOTH, 0x200},
        {"led_on", RIGHT, 0x200},    {"led_on", LEFT, 0x000},     {"led_off", BOTH, 0x600},
    };
    for (const auto &s : steps) {
        board.call(s.operation, {s.led});
        EXPECT_EQ(hex32(pdatb()), hex32(s.led_bits | kOtherBits)) << s.operation << "(" << s.led << ")";
        EXPECT_EQ(board.leds().lit(Leds::kLeft), !(s.led_bits & 0x200)) << s.operation << "(" << s.led << ")";
        EXPECT_EQ(board.leds().lit(Leds::kRight), !(s.led_bits & 0x400)) << s.operation << "(" << s.led << ")";
    }
}

TEST_F(LedsTest, StatusIsOneOnlyWhenEveryLedNamedIsLit) {
    board.call("led_on", {BOTH});
    EXPECT_EQ(status(BOTH), 1u);
    board.call("led_off", {RIGHT});
    EXPECT_EQ(status(BOTH), 0u);
    EXPECT_EQ(status(LEFT), 1u);
    EXPECT_EQ(status(RIGHT), 0u);
    board.device_write(PDATB, kOtherBits | kLedBits);
    EXPECT_EQ(status(LEFT), 0u);
}

}  // namespace
}  // namespace tarvo::test
