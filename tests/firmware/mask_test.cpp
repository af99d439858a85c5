// The IRQ/FIQ masking pair: the state found on entry comes back, pairs nest, and inside an
// interrupt handler IRQ stays masked.
#include "testbench.h"

#include "devices/intc.h"

namespace tarvo::test {
namespace {

using psr::kF, psr::kMasks, psr::kSvc, psr::kSys;

// Runs small firmware helpers that enter and leave masked regions, and checks the processor status
// they saw. Two tests set the CPSR first and get the statuses back packed into one result, the
// earliest in the lowest byte; the interrupt test reads its status from a firmware variable
// instead.
class MaskTest : public TestbenchTest {};

TEST_F(MaskTest, APairMasksBothAndRestoresTheStateFoundOnEntry) {
    struct {
        std::uint32_t entry, inside, after;
    } cases[] = {
        {kSvc, kSvc | kMasks, kSvc},
        {kSvc | kMasks, kSvc | kMasks, kSvc | kMasks},
        {kSvc | kF, kSvc | kMasks, kSvc | kF},
        {kSys, kSys | kMasks, kSys},
    };
    for (const auto &c : cases) {
        board.cpu().set_cpsr(c.entry);
        std::uint32_t seen = board.call("tb_mask_once");
        EXPECT_EQ(hex32(seen & psr::kControl), hex32(c.inside)) << "inside, entered with " << hex32(c.entry);
        EXPECT_EQ(hex32(seen >> 8), hex32(c.after)) << "after, entered with " << hex32(c.entry);
    }
}

TEST_F(MaskTest, PairsNest) {
    board.cpu().set_cpsr(kSvc);
    // Bits 7..0 hold the status in the inner region, 15..8 the one after the inner pair, and the
    // bits from 16 up the one after the outer pair.
    std::uint32_t seen = board.call("tb_mask_nested");
    EXPECT_EQ(hex32(seen & psr::kControl), hex32(kSvc | kMasks)) << "inner";
    EXPECT_EQ(hex32((seen >> 8) & psr::kControl), hex32(kSvc | kMasks)) << "still masked after the inner pair";
    EXPECT_EQ(hex32(seen >> 16), hex32(kSvc)) << "restored after the outer pair";
}

TEST_F(MaskTest, LocalsKeepTheirValuesAcrossARegion) { EXPECT_EQ(board.call("tb_mask_keeps_locals", {5, 7}), 6009u); }

TEST_F(MaskTest, InsideAnInterruptHandlerIrqStaysMasked) {
    // The handler's address is in place before tb_irq_open is given the timer's bit, so the pulse
    // below finds it.
    board.write32(0x0c7fff54, board.symbol("tb_irq_masked_region"));  // pISR_TIMER0
    board.call("tb_irq_open", {mask_of(IrqSource::Timer0)});
    board.intc().pulse(IrqSource::Timer0);
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(board.read32(board.symbol("tb_irq_count")), 1u);
    EXPECT_EQ(hex32(board.read32(board.symbol("tb_status_after_region_in_irq"))), hex32(psr::kIrq | kMasks))
        << "IRQ mode with I still set (and F, masked before the interrupt)";
}

}  // namespace
}  // namespace tarvo::test
