// Plain functions as interrupt handlers: intsrc_attach, the dispatcher and intsrc_detach, run in
// the emulated CPU on timer 0's source.
#include "testbench.h"

#include "devices/intc.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t INTPND = 0x01e00004, INTMSK = 0x01e0000c, I_ISPR = 0x01e00020;
constexpr std::uint32_t pISR_TIMER0 = 0x0c7fff54;
constexpr unsigned TIMER0 = 13;
constexpr std::uint32_t kTimer0 = 1u << TIMER0, kGlobal = 1u << 26;

class IntsrcTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("tb_irq_open", {0});  // vectored mode, IRQ on at the core, every source masked
    }
    std::uint32_t calls() { return board.read32(board.symbol("tb_plain_calls")); }
    // Pulses timer 0's line and gives the board a millisecond to take it.
    void request() {
        board.intc().pulse(TIMER0);
        board.run_for(1 * kMillisecond);
    }
};

TEST_F(IntsrcTest, AttachPutsTheDispatcherInTheSlotAndUnmasksTheSource) {
    board.call("tb_intsrc_attach_timer0");
    EXPECT_EQ(hex32(board.read32(pISR_TIMER0)), hex32(board.symbol("intsrc_dispatch")));
    EXPECT_EQ(board.device_read(INTMSK) & (kTimer0 | kGlobal), 0u) << "TIMER0 and the global bit unmasked";
}

// The interrupted code, parked in main's idle loop, finds every register as it left it, though
// the handler changed r0-r3 and r12 as any C function may.
TEST_F(IntsrcTest, ThePlainHandlerRunsOncePerRequestAndTheInterruptedCodeKeepsItsRegisters) {
    board.call("tb_intsrc_attach_timer0");
    std::uint32_t before[15];
    for (unsigned n = 0; n < 15; ++n) {
        before[n] = n == 13 ? board.cpu().r(13) : 0x1000 + n;  // the stack pointer stays the SVC stack's
        board.cpu().set_r(n, before[n]);
    }
    const std::uint32_t pc = board.cpu().pc();
    for (std::uint32_t n = 1; n <= 3; ++n) {
        request();
        ASSERT_EQ(calls(), n) << "request " << n;
        EXPECT_EQ(hex32(board.read32(board.symbol("tb_plain_in_service"))), hex32(kTimer0))
            << "the handler runs with its source in service";
        EXPECT_EQ(board.device_read(INTPND), 0u) << "the request is cleared after request " << n;
        EXPECT_EQ(board.device_read(I_ISPR), 0u) << "nothing left in service after request " << n;
    }
    for (unsigned n = 0; n < 15; ++n)
        EXPECT_EQ(hex32(board.cpu().r(n)), hex32(before[n])) << "r" << n;
    EXPECT_EQ(hex32(board.cpu().pc()), hex32(pc)) << "back in the idle loop";
}

TEST_F(IntsrcTest, DetachMasksTheSourceAndPutsItsDummyHandlerBack) {
    board.call("tb_intsrc_attach_timer0");
    board.call("tb_intsrc_detach_timer0");
    EXPECT_EQ(hex32(board.read32(pISR_TIMER0)), hex32(board.symbol("isr_TIMER0_dummy")));
    EXPECT_NE(board.device_read(INTMSK) & kTimer0, 0u) << "TIMER0 masked";
    request();
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(hex32(board.device_read(INTPND)), hex32(kTimer0)) << "the request waits, masked";
}

TEST_F(IntsrcTest, TheDispatcherClearsARequestWithNoHandlerAttached) {
    board.write32(pISR_TIMER0, board.symbol("intsrc_dispatch"));
    board.device_write(INTMSK, board.device_read(INTMSK) & ~kTimer0);
    request();
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(board.device_read(INTPND), 0u);
    EXPECT_EQ(board.device_read(I_ISPR), 0u);
    EXPECT_FALSE(board.monitor_halted());
}

}  // namespace
}  // namespace tarvo::test
