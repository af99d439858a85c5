// The interrupt controller model on its own: pending, masks, clears, levels, vectors.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/intc.h"

namespace tarvo {
namespace {

constexpr std::uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMOD = 0x01e00008, INTMSK = 0x01e0000c,
                        I_ISPR = 0x01e00020, I_ISPC = 0x01e00024;

class IntcTest : public ::testing::Test {
protected:
    Board board;
    InterruptController &intc = board.intc();
};

TEST_F(IntcTest, ResetValues) {
    EXPECT_EQ(board.device_read(INTCON), 0x7u);
    EXPECT_EQ(board.device_read(INTMSK), 0x07ffffffu);
    EXPECT_EQ(board.device_read(INTPND), 0u);
}

TEST_F(IntcTest, PendingIsSetWhileMaskedAndOnlyUnmaskedSourcesRequest) {
    board.device_write(INTCON, 0x1);
    intc.pulse(13);
    EXPECT_EQ(board.device_read(INTPND), 1u << 13);
    EXPECT_FALSE(intc.irq_request()) << "masked";
    board.device_write(INTMSK, ~(1u << 13) & 0x03ffffff);
    EXPECT_TRUE(intc.irq_request());
    board.device_write(INTCON, 0x3);
    EXPECT_FALSE(intc.irq_request()) << "IRQ line disabled in INTCON";
}

TEST_F(IntcTest, IspcClearsPendingAndInServiceButALevelLineComesBack) {
    board.device_write(INTCON, 0x1);
    board.device_write(INTMSK, 0);
    intc.pulse(13);
    intc.set_line(21, true);
    EXPECT_EQ(intc.acknowledge_irq(), 0x30u) << "EINT4..7 outranks TIMER0; its vector";
    EXPECT_EQ(board.device_read(I_ISPR), 1u << 21);
    board.device_write(I_ISPC, (1u << 21) | (1u << 13));
    EXPECT_EQ(board.device_read(I_ISPR), 0u);
    EXPECT_EQ(board.device_read(INTPND), 1u << 21) << "the line is still active";
    intc.set_line(21, false);
    board.device_write(I_ISPC, 1u << 21);
    EXPECT_EQ(board.device_read(INTPND), 0u);
}

TEST_F(IntcTest, FiqSourcesGoToFiqOnly) {
    board.device_write(INTCON, 0x0);
    board.device_write(INTMSK, 0);
    board.device_write(INTMOD, 1u << 13);
    intc.pulse(13);
    EXPECT_FALSE(intc.irq_request());
    EXPECT_TRUE(intc.fiq_request());
    EXPECT_EQ(intc.acknowledge_fiq(), 0x1cu);
}

TEST_F(IntcTest, VectorsFollowTheSourceGroups) {
    struct {
        unsigned bit;
        std::uint32_t vector;
    } cases[] = {{25, 0x20}, {20, 0x34}, {19, 0x40}, {14, 0x54}, {13, 0x60}, {8, 0x74}, {7, 0x80}, {2, 0x94},
                 {1, 0xa0}, {0, 0xc0}};
    for (const auto &c : cases)
        EXPECT_EQ(InterruptController::vector_of(c.bit), c.vector) << "source bit " << c.bit;
}

TEST_F(IntcTest, ProgrammedSlavePrioritiesReorderAGroup) {
    board.device_write(INTCON, 0x1);
    board.device_write(INTMSK, 0);
    // Group C (timers): TIMER3 (slot D) given rank 0, TIMER0 (slot A) rank 3.
    board.device_write(0x01e00010, 0x1b1bd81b);
    intc.pulse(13);
    intc.pulse(10);
    EXPECT_EQ(intc.acknowledge_irq(), InterruptController::vector_of(10));
}

}  // namespace
}  // namespace tarvo
