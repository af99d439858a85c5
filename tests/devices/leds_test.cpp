// The LEDs on their own: each one's state from the level and direction of its port-B pin.
#include <gtest/gtest.h>

#include "core/hex.h"
#include "device_rig.h"
#include "devices/leds.h"
#include "devices/ports.h"

namespace tarvo {
namespace {

using namespace map;

class LedsModelTest : public ::testing::Test {
protected:
    LedsModelTest() { rig.attach(kPortsBase, 0x58, ports); }
    DeviceRig rig;
    Ports ports{{rig.irqs.line(IrqSource::Eint0), rig.irqs.line(IrqSource::Eint1), rig.irqs.line(IrqSource::Eint2),
                 rig.irqs.line(IrqSource::Eint3)},
                rig.irqs.line(IrqSource::Eint4567)};
    Leds leds{ports};
};

TEST_F(LedsModelTest, AnLedIsLitWhileItsPinIsAnOutputDrivingZero) {
    struct Case {
        std::uint32_t pconb, pdatb;
        bool left, right;
    };
    const Case cases[] = {
        {0x14f, 0x600, false, false}, {0x14f, 0x000, true, true},   {0x14f, 0x400, true, false},
        {0x14f, 0x200, false, true},  {0x7ff, 0x000, false, false},  // function pins drive no LED
        {0x34f, 0x000, false, true},                                 // PB9 function, PB10 output
    };
    for (const auto &c : cases) {
        rig.write(PCONB, c.pconb);
        rig.write(PDATB, c.pdatb);
        EXPECT_EQ(leds.lit(Leds::kLeft), c.left) << "PCONB " << hex(c.pconb) << ", PDATB " << hex(c.pdatb);
        EXPECT_EQ(leds.lit(Leds::kRight), c.right) << "PCONB " << hex(c.pconb) << ", PDATB " << hex(c.pdatb);
    }
}

}  // namespace
}  // namespace tarvo
