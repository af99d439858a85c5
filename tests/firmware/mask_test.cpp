// The IRQ/FIQ masking pair: the state found on entry comes back, pairs nest, and inside an
// interrupt handler IRQ stays masked.
#include "testbench.h"

#include "devices/intc.h"

namespace tarvo::test {
namespace {

class MaskTest : public TestbenchTest {};

TEST_F(MaskTest, APairMasksBothAndRestoresTheStateFoundOnEntry) {
    struct {
        std::uint32_t entry, inside, after;
    } cases[] = {
        {0x13, 0xd3, 0x13},  // SVC, both enabled
        {0xd3, 0xd3, 0xd3},  // SVC, both masked already
        {0x53, 0xd3, 0x53},  // FIQ masked only
        {0x1f, 0xdf, 0x1f},  // system mode
    };
    for (const auto &c : cases) {
        board.cpu().set_cpsr(c.entry);
        std::uint32_t seen = board.call("tb_mask_once");
        EXPECT_EQ(hex32(seen & 0xff), hex32(c.inside)) << "inside, entered with " << hex32(c.entry);
        EXPECT_EQ(hex32(seen >> 8), hex32(c.after)) << "after, entered with " << hex32(c.entry);
    }
}

TEST_F(MaskTest, PairsNest) {
    board.cpu().set_cpsr(0x13);
    std::uint32_t seen = board.call("tb_mask_nested");
    EXPECT_EQ(hex32(seen & 0xff), hex32(0xd3)) << "inner";
    EXPECT_EQ(hex32((seen >> 8) & 0xff), hex32(0xd3)) << "still masked after the inner pair";
    EXPECT_EQ(hex32(seen >> 16), hex32(0x13)) << "restored after the outer pair";
}

TEST_F(MaskTest, LocalsKeepTheirValuesAcrossARegion) {
    EXPECT_EQ(board.call("tb_mask_keeps_locals", {5, 7}), 6009u);
}

TEST_F(MaskTest, InsideAnInterruptHandlerIrqStaysMasked) {
    board.write32(0x0c7fff54, board.symbol("tb_irq_masked_region"));  // pISR_TIMER0
    board.call("tb_irq_open", {mask_of(IrqSource::Timer0)});
    board.intc().pulse(IrqSource::Timer0);
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(board.read32(board.symbol("tb_irq_count")), 1u);
    EXPECT_EQ(hex32(board.read32(board.symbol("tb_status_after_region_in_irq"))), hex32(0xd2))
        << "IRQ mode with I still set (and F, masked before the interrupt)";
}

}  // namespace
}  // namespace tarvo::test
