// The interrupt controller model on its own: pending, masks, clears, levels, vectors, lanes.
#include <gtest/gtest.h>

#include "device_rig.h"

namespace tarvo {
namespace {

using namespace map;

// Tests drive the controller from both sides: registers through the rig's bus, as the firmware
// does, and source inputs and acknowledges directly on the model, as the devices and the CPU
// would.
class IntcTest : public ::testing::Test {
protected:
    DeviceRig rig;
    InterruptController &intc = rig.intc;
};

TEST_F(IntcTest, ResetValues) {
    EXPECT_EQ(rig.read(INTCON), 0x7u);
    EXPECT_EQ(rig.read(INTMSK), 0x07ffffffu);
    EXPECT_EQ(rig.read(INTPND), 0u);
}

TEST_F(IntcTest, PendingIsSetWhileMaskedAndOnlyUnmaskedSourcesRequest) {
    rig.write(INTCON, 0x1);
    intc.pulse(13);
    EXPECT_EQ(rig.read(INTPND), 1u << 13);
    EXPECT_FALSE(intc.irq_request()) << "masked";
    // Clears bit 13 and also bit 26, which is set at reset. The other 25 sources stay masked.
    rig.write(INTMSK, ~(1u << 13) & 0x03ffffff);
    EXPECT_TRUE(intc.irq_request());
    rig.write(INTCON, 0x3);
    EXPECT_FALSE(intc.irq_request()) << "IRQ line disabled in INTCON";
}

TEST_F(IntcTest, IspcClearsPendingAndInServiceButALevelLineComesBack) {
    rig.write(INTCON, 0x1);
    rig.write(INTMSK, 0);
    intc.pulse(13);
    intc.set_line(21, true);
    EXPECT_EQ(intc.acknowledge_irq(), 0x30u) << "EINT4..7 outranks TIMER0; its vector";
    EXPECT_EQ(rig.read(I_ISPR), 1u << 21);
    rig.write(I_ISPC, (1u << 21) | (1u << 13));
    EXPECT_EQ(rig.read(I_ISPR), 0u);
    EXPECT_EQ(rig.read(INTPND), 1u << 21) << "the line is still active";
    // The line has to drop before the clear, or the bit would come back as it just did.
    intc.set_line(21, false);
    rig.write(I_ISPC, 1u << 21);
    EXPECT_EQ(rig.read(INTPND), 0u);
}

TEST_F(IntcTest, FiqSourcesGoToFiqOnly) {
    // Neither request line is disabled here, so the missing IRQ comes from INTMOD routing source
    // 13 to FIQ.
    rig.write(INTCON, 0x0);
    rig.write(INTMSK, 0);
    rig.write(INTMOD, 1u << 13);
    intc.pulse(13);
    EXPECT_FALSE(intc.irq_request());
    EXPECT_TRUE(intc.fiq_request());
    EXPECT_EQ(intc.acknowledge_fiq(), 0x1cu);
}

TEST_F(IntcTest, VectorsFollowTheSourceGroups) {
    // Within a group the vector rises by 4 as the bit number falls by 1: bit 25 is at 0x20 and bit
    // 20 at 0x20 + 5 * 4 = 0x34. The next group starts at 0x40, so the step is not even across
    // groups, and the rows check the ends of each.
    struct {
        unsigned bit;
        std::uint32_t vector;
    } cases[] = {{25, 0x20}, {20, 0x34}, {19, 0x40}, {14, 0x54}, {13, 0x60}, {8, 0x74}, {7, 0x80}, {2, 0x94},
                 {1, 0xa0}, {0, 0xc0}};
    for (const auto &c : cases)
        EXPECT_EQ(InterruptController::vector_of(c.bit), c.vector) << "source bit " << c.bit;
}

TEST_F(IntcTest, ProgrammedSlavePrioritiesReorderAGroup) {
    rig.write(INTCON, 0x1);
    rig.write(INTMSK, 0);
    // Group C (timers): TIMER3 (slot D) given rank 0, TIMER0 (slot A) rank 3.
    rig.write(I_PSLV, 0x1b1bd81b);
    intc.pulse(13);
    intc.pulse(10);
    // Both sources are pending before the acknowledge, so rank decides and not arrival. Source 10
    // is three below 13, so its vector is 0x60 + 3 * 4 = 0x6c.
    EXPECT_EQ(intc.acknowledge_irq(), InterruptController::vector_of(10));
}

TEST_F(IntcTest, ByteAndHalfWordAccessesUseTheirOwnLanes) {
    rig.write(INTMSK + 1, 0x12, 1);
    EXPECT_EQ(rig.read(INTMSK), 0x07ff12ffu) << "a byte at +1 replaces bits 15..8 only";
    // A narrow read returns its lane shifted down to bit 0, so 0x12 and not 0x1200.
    EXPECT_EQ(rig.read(INTMSK + 1, 1), 0x12u);
    rig.write(INTMSK + 2, 0x0000, 2);
    EXPECT_EQ(rig.read(INTMSK), 0x000012ffu);
    EXPECT_EQ(rig.read(INTMSK + 2, 2), 0x0000u);
    intc.pulse(13);
    // Source 0 sits in another byte and shows that the narrow clear leaves other lanes alone.
    intc.pulse(0);
    rig.write(I_ISPC + 1, 0x20, 1);
    EXPECT_EQ(rig.read(INTPND), 1u << 0) << "0x20 in byte 1 of I_ISPC clears bit 13 only";
}

}  // namespace
}  // namespace tarvo
