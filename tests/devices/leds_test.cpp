// The LEDs on their own: each one's state from the level and direction of its port-B pin.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/leds.h"

namespace tarvo {
namespace {

constexpr std::uint32_t PCONB = 0x01d20008, PDATB = 0x01d2000c;

class LedsModelTest : public ::testing::Test {
protected:
    Board board;
};

TEST_F(LedsModelTest, AnLedIsLitWhileItsPinIsAnOutputDrivingZero) {
    struct Case {
        std::uint32_t pconb, pdatb;
        bool left, right;
    };
    const Case cases[] = {
        {0x14f, 0x600, false, false}, {0x14f, 0x000, true, true}, {0x14f, 0x400, true, false},
        {0x14f, 0x200, false, true},  {0x7ff, 0x000, false, false},  // function pins drive no LED
        {0x34f, 0x000, false, true},  // PB9 function, PB10 output
    };
    for (const auto &c : cases) {
        board.device_write(PCONB, c.pconb);
        board.device_write(PDATB, c.pdatb);
        EXPECT_EQ(board.leds().lit(Leds::kLeft), c.left) << "PCONB " << c.pconb << ", PDATB " << c.pdatb;
        EXPECT_EQ(board.leds().lit(Leds::kRight), c.right) << "PCONB " << c.pconb << ", PDATB " << c.pdatb;
    }
}

}  // namespace
}  // namespace tarvo
