// The push-button model on its own: PG6 and PG7 pulled low while held, EINT6/EINT7 with their
// EXTINTPND bits, contact bounce.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/buttons.h"

namespace tarvo {
namespace {

constexpr std::uint32_t PCONG = 0x01d20040, PDATG = 0x01d20044, EXTINT = 0x01d20050, EXTINTPND = 0x01d20054;
constexpr std::uint32_t INTPND = 0x01e00004;
constexpr unsigned LEFT = 0, RIGHT = 1, EINT4567 = 21;

class ButtonsModelTest : public ::testing::Test {
protected:
    std::uint32_t button_bits() { return board.device_read(PDATG) & 0xc0; }
    void advance_to(Time when) {
        board.scheduler().run_until(when);
    }
    Board board;
};

TEST_F(ButtonsModelTest, AHeldButtonPullsItsPinLow) {
    struct Case {
        bool left, right;
        std::uint32_t want;
    };
    const Case cases[] = {{false, false, 0xc0}, {true, false, 0x80}, {false, true, 0x40}, {true, true, 0x00}};
    for (const auto &c : cases) {
        board.buttons().set_button(LEFT, c.left);
        board.buttons().set_button(RIGHT, c.right);
        EXPECT_EQ(button_bits(), c.want) << "left " << c.left << ", right " << c.right;
    }
}

TEST_F(ButtonsModelTest, EachPressOnAFallingEdgeSetsItsPendingBit) {
    board.device_write(PCONG, 0xf000);
    board.device_write(EXTINT, 0x22000000);
    board.buttons().set_button(LEFT, true);
    EXPECT_EQ(board.device_read(EXTINTPND), 0x4u) << "EINT6";
    EXPECT_EQ(board.device_read(INTPND), 1u << EINT4567);
    board.buttons().set_button(RIGHT, true);
    EXPECT_EQ(board.device_read(EXTINTPND), 0xcu) << "EINT7 too";
    board.device_write(EXTINTPND, 0xc);
    board.buttons().set_button(LEFT, false);
    board.buttons().set_button(RIGHT, false);
    EXPECT_EQ(board.device_read(EXTINTPND), 0u) << "releases are rising edges";
}

TEST_F(ButtonsModelTest, ABouncingButtonChattersOnItsPin) {
    board.buttons().set_bounce(true);
    Time start = board.now();
    board.buttons().set_button(LEFT, true);
    EXPECT_EQ(button_bits(), 0x80u) << "first touch";
    advance_to(start + 450 * kMicrosecond);
    EXPECT_EQ(button_bits(), 0xc0u) << "bounced open";
    advance_to(start + 5100 * kMicrosecond);
    EXPECT_EQ(button_bits(), 0x80u) << "rests down";
    EXPECT_TRUE(board.buttons().button_down(LEFT));
}

}  // namespace
}  // namespace tarvo
