// The push-button model on its own: PG6 and PG7 pulled low while held, EINT6/EINT7 with their
// EXTINTPND bits. Contact bounce: contacts_test.
#include <gtest/gtest.h>

#include "device_rig.h"
#include "devices/buttons.h"

namespace tarvo {
namespace {

using namespace map;

// EINT6 and EINT7 share this one interrupt controller bit, so EXTINTPND is what tells the two
// buttons apart.
constexpr unsigned LEFT = 0, RIGHT = 1, EINT4567 = 21;

class ButtonsModelTest : public ::testing::Test {
protected:
    std::uint32_t button_bits() { return rig.read(PDATG) & 0xc0; }

    // The rig must stay declared before the buttons: members are built in order, and Buttons takes
    // the rig's scheduler and ports when constructed.
    DeviceRig rig;
    Buttons buttons{rig.scheduler, rig.ports()};
};

TEST_F(ButtonsModelTest, AHeldButtonPullsItsPinLow) {
    struct Case {
        bool left, right;
        std::uint32_t want;
    };
    const Case cases[] = {{false, false, 0xc0}, {true, false, 0x80}, {false, true, 0x40}, {true, true, 0x00}};
    for (const auto &c : cases) {
        buttons.set_button(LEFT, c.left);
        buttons.set_button(RIGHT, c.right);
        EXPECT_EQ(button_bits(), c.want) << "left " << c.left << ", right " << c.right;
    }
}

TEST_F(ButtonsModelTest, EachPressOnAFallingEdgeSetsItsPendingBit) {
    // Pin function and edge are chosen before the first press, since the edge is judged as it
    // happens.
    rig.write(PCONG, 0xf000);
    rig.write(EXTINT, 0x22000000);
    buttons.set_button(LEFT, true);
    EXPECT_EQ(rig.read(EXTINTPND), 0x4u) << "EINT6";
    EXPECT_EQ(rig.intc.pending(), 1u << EINT4567);
    buttons.set_button(RIGHT, true);
    EXPECT_EQ(rig.read(EXTINTPND), 0xcu) << "EINT7 too";
    // Writing ones clears these bits. Without this, the final read could not show that the
    // releases added nothing.
    rig.write(EXTINTPND, 0xc);
    buttons.set_button(LEFT, false);
    buttons.set_button(RIGHT, false);
    EXPECT_EQ(rig.read(EXTINTPND), 0u) << "releases are rising edges";
}

}  // namespace
}  // namespace tarvo
