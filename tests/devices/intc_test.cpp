// The interrupt controller model on its own: pending, masks, clears, levels, vectors, lanes.
#include <gtest/gtest.h>

#include "device_rig.h"

namespace tarvo {
namespace {

using namespace map;

// Exercises the interrupt controller through its registers and its device-side calls. Sources
// become pending by pulse or by a held line, INTMSK, INTMOD and INTCON decide whether they request
// IRQ or FIQ, and acknowledging returns the vector to take. Pending bits stay latched until I_ISPC
// clears them. These constants are bit numbers, for pulse and set_line; registers take the
// matching mask_of values.
constexpr unsigned kTimer0 = bit_of(IrqSource::Timer0), kTimer3 = bit_of(IrqSource::Timer3);
constexpr unsigned kEint4567 = bit_of(IrqSource::Eint4567), kAdc = bit_of(IrqSource::Adc);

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
    // Bit 1 of INTCON disables the IRQ line and bit 0 the FIQ line, so 0x1 allows IRQ alone.
    rig.write(INTCON, 0x1);
    intc.pulse(kTimer0);
    EXPECT_EQ(rig.read(INTPND), mask_of(IrqSource::Timer0));
    EXPECT_FALSE(intc.irq_request()) << "masked";
    rig.write(INTMSK, ~mask_of(IrqSource::Timer0) & kAllIrqSources);
    EXPECT_TRUE(intc.irq_request());
    rig.write(INTCON, 0x3);
    EXPECT_FALSE(intc.irq_request()) << "IRQ line disabled in INTCON";
}

TEST_F(IntcTest, IspcClearsPendingAndInServiceButALevelLineComesBack) {
    rig.write(INTCON, 0x1);
    rig.write(INTMSK, 0);
    intc.pulse(kTimer0);
    intc.set_line(kEint4567, true);
    EXPECT_EQ(intc.acknowledge_irq(), 0x30u) << "EINT4..7 outranks TIMER0; its vector";
    EXPECT_EQ(rig.read(I_ISPR), mask_of(IrqSource::Eint4567));
    // One write clears both sources, but the held line sets its bit again at once, while the pulse
    // of TIMER0 is gone for good.
    rig.write(I_ISPC, mask_of(IrqSource::Eint4567) | mask_of(IrqSource::Timer0));
    EXPECT_EQ(rig.read(I_ISPR), 0u);
    EXPECT_EQ(rig.read(INTPND), mask_of(IrqSource::Eint4567)) << "the line is still active";
    // The line must drop before the clear; in the other order the source would become pending
    // again.
    intc.set_line(kEint4567, false);
    rig.write(I_ISPC, mask_of(IrqSource::Eint4567));
    EXPECT_EQ(rig.read(INTPND), 0u);
}

TEST_F(IntcTest, FiqSourcesGoToFiqOnly) {
    rig.write(INTCON, 0x0);
    rig.write(INTMSK, 0);
    rig.write(INTMOD, mask_of(IrqSource::Timer0));
    intc.pulse(kTimer0);
    EXPECT_FALSE(intc.irq_request());
    EXPECT_TRUE(intc.fiq_request());
    // 0x1c is the ARM core's fixed FIQ vector.
    EXPECT_EQ(intc.acknowledge_fiq(), 0x1cu);
}

TEST_F(IntcTest, VectorsFollowTheSourceGroups) {
    struct {
        IrqSource source;
        std::uint32_t vector;
    } cases[] = {{IrqSource::Eint0, 0x20},  {IrqSource::Tick, 0x34},   {IrqSource::Zdma0, 0x40},
                 {IrqSource::Uerr01, 0x54}, {IrqSource::Timer0, 0x60}, {IrqSource::Timer5, 0x74},
                 {IrqSource::Urxd0, 0x80},  {IrqSource::Utxd1, 0x94},  {IrqSource::Rtc, 0xa0},
                 {IrqSource::Adc, 0xc0}};
    // Groups start 0x20 apart with four bytes a source: TIMER5 is 0x60 + 5 * 4 = 0x74.
    for (const auto &c : cases)
        EXPECT_EQ(InterruptController::vector_of(bit_of(c.source)), c.vector) << irq_source_name(bit_of(c.source));
}

TEST_F(IntcTest, ProgrammedSlavePrioritiesReorderAGroup) {
    rig.write(INTCON, 0x1);
    rig.write(INTMSK, 0);
    // Group C (timers): TIMER3 (slot D) given rank 0, TIMER0 (slot A) rank 3.
    rig.write(I_PSLV, 0x1b1bd81b);
    // Group C's byte is 0xd8, or 3, 1, 2, 0 for slots A to D. The other bytes, 0x1b, give 0, 1, 2,
    // 3, under which TIMER0 would win.
    intc.pulse(kTimer0);
    intc.pulse(kTimer3);
    EXPECT_EQ(intc.acknowledge_irq(), InterruptController::vector_of(kTimer3));
}

TEST_F(IntcTest, ByteAndHalfWordAccessesUseTheirOwnLanes) {
    rig.write(INTMSK + 1, 0x12, 1);
    EXPECT_EQ(rig.read(INTMSK), 0x07ff12ffu) << "a byte at +1 replaces bits 15..8 only";
    EXPECT_EQ(rig.read(INTMSK + 1, 1), 0x12u);
    rig.write(INTMSK + 2, 0x0000, 2);
    EXPECT_EQ(rig.read(INTMSK), 0x000012ffu);
    EXPECT_EQ(rig.read(INTMSK + 2, 2), 0x0000u);
    intc.pulse(kTimer0);
    intc.pulse(kAdc);
    // 0x20 in byte 1 is 0x2000 in the word, TIMER0's bit.
    rig.write(I_ISPC + 1, 0x20, 1);
    EXPECT_EQ(rig.read(INTPND), mask_of(IrqSource::Adc)) << "0x20 in byte 1 of I_ISPC clears bit 13 only";
}

}  // namespace
}  // namespace tarvo
