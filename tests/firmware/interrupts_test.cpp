// Interrupt entry through the controller and the monitor's vectors, run in the emulated CPU.
#include "testbench.h"

#include "devices/intc.h"

namespace tarvo::test {
namespace {

// Drives interrupt requests into the emulated board and checks when, in what order and through
// which vector slot the CPU takes them. A test stores a handler's address in a slot, has
// tb_irq_open unmask sources and enable IRQ, pulses a line and lets emulated time pass. The
// evidence is what tb_irq_record left in memory, or the board's warnings. tb_irq_open rewrites
// INTCON, INTMSK and the core's IRQ bit, so a test that wants other settings applies them after
// that call.
constexpr std::uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMSK = 0x01e0000c;
constexpr std::uint32_t pISR_IRQ = 0x0c7fff18;
constexpr unsigned TIMER5 = 8, TIMER0 = 13, EINT1 = 24;

// One word per source, indexed by its bit number: TIMER0 is 13, so its slot is 0x0c7fff20 + 52 =
// 0x0c7fff54.
std::uint32_t slot(unsigned bit) { return 0x0c7fff20 + 4 * bit; }

class InterruptsTest : public TestbenchTest {
protected:
    void route(unsigned bit) { board.write32(slot(bit), board.symbol("tb_irq_record")); }
    std::uint32_t handled() { return board.read32(board.symbol("tb_irq_count")); }
    // Meaningful for n below both handled() and 16: tb_irq_record goes on counting once its array
    // is full but stores no more.
    std::uint32_t source(unsigned n) { return board.read32(board.symbol("tb_irq_sources") + 4 * n); }
};

TEST_F(InterruptsTest, APendingUnmaskedSourceEntersItsSlotsHandler) {
    route(TIMER0);
    board.call("tb_irq_open", {1u << TIMER0});
    board.intc().pulse(TIMER0);
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(handled(), 1u);
    EXPECT_EQ(hex32(source(0)), hex32(1u << TIMER0));
    EXPECT_EQ(board.device_read(INTPND), 0u) << "the handler's I_ISPC write cleared it";
}

// A plain function given as a handler returns with `bx lr` into the interrupted loop, still in
// IRQ mode with IRQ masked, and is never entered again: the board says so once, naming the
// function; a real handler gives no word.
TEST_F(InterruptsTest, AHandlerThatNeverReturnsIsNamedOnce) {
    constexpr std::uint32_t kLoop = 0x0c180000;  // nop; b kLoop; b kLoop (where `bx lr` lands)
    // IRQ entry sets lr to the next instruction's address plus 4, so `bx lr` skips one word.
    // Interrupted before the nop it lands on kLoop + 4, before the first branch on kLoop + 8,
    // where the third word leads back to the loop.
    const std::uint32_t loop[] = {0xe1a00000, 0xeafffffd, 0xeafffffc};
    struct Case {
        const char *handler;
        bool told;
    } cases[] = {{"tb_handler_a", true}, {"tb_irq_record", false}};
    for (const auto &c : cases) {
        SetUp();
        expect_warnings();
        route(TIMER0);
        board.write32(slot(TIMER0), board.symbol(c.handler));
        board.call("tb_irq_open", {1u << TIMER0});
        for (std::uint32_t k = 0; k < 3; ++k)
            board.write32(kLoop + 4 * k, loop[k]);
        board.cpu().set_pc(kLoop);
        board.intc().pulse(TIMER0);
        // Warnings raised before this point are left out of the count.
        const std::size_t before = board.warnings().size();
        board.run_for(300 * kMillisecond);
        std::size_t told = 0;
        for (const auto &w : std::vector<std::string>(board.warnings().begin() + before, board.warnings().end()))
            if (w.find("has not returned as an interrupt handler must") != std::string::npos) {
                ++told;
                EXPECT_NE(w.find(std::string("its handler ") + c.handler), std::string::npos) << w;
            }
        EXPECT_EQ(told, c.told ? 1u : 0u) << c.handler;
    }
}

TEST_F(InterruptsTest, AMaskedSourceWaitsUntilUnmasked) {
    route(EINT1);
    board.call("tb_irq_open", {1u << TIMER0});
    board.intc().pulse(EINT1);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 0u);
    EXPECT_EQ(hex32(board.device_read(INTPND)), hex32(1u << EINT1)) << "pending while masked";
    // No second pulse follows: the request latched while masked must be enough to enter the
    // handler.
    board.device_write(INTMSK, board.device_read(INTMSK) & ~(1u << EINT1));
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(handled(), 1u);
    EXPECT_EQ(hex32(source(0)), hex32(1u << EINT1));
}

TEST_F(InterruptsTest, TheGlobalBitMasksEverySource) {
    route(TIMER0);
    board.call("tb_irq_open", {1u << TIMER0});
    // TIMER0's own mask bit stays clear, so only bit 26 holds the request back.
    board.device_write(INTMSK, board.device_read(INTMSK) | (1u << 26));
    board.intc().pulse(TIMER0);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 0u);
    board.device_write(INTMSK, board.device_read(INTMSK) & ~(1u << 26));
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 1u);
}

TEST_F(InterruptsTest, SimultaneousSourcesAreTakenInPriorityOrder) {
    for (unsigned bit : {TIMER5, TIMER0, EINT1})
        route(bit);
    board.call("tb_irq_open", {1u << TIMER5 | 1u << TIMER0 | 1u << EINT1});
    // One scheduler event raises all three, lowest priority first, so the recorded order cannot be
    // the order of arrival.
    board.scheduler().after(10 * kMicrosecond, [this] {
        for (unsigned bit : {TIMER5, TIMER0, EINT1})
            board.intc().pulse(bit);
    });
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(handled(), 3u);
    EXPECT_EQ(hex32(source(0)), hex32(1u << EINT1)) << "group A first";
    EXPECT_EQ(hex32(source(1)), hex32(1u << TIMER0));
    EXPECT_EQ(hex32(source(2)), hex32(1u << TIMER5)) << "TIMER5 sits in a fixed slot below TIMER0";
}

TEST_F(InterruptsTest, NonVectoredModeGoesThroughTheIrqSlot) {
    board.write32(pISR_IRQ, board.symbol("tb_irq_record"));
    board.call("tb_irq_open", {1u << TIMER0});
    // tb_irq_open left 0x1, vectored mode; the added bit 2 turns vectoring off. TIMER0's own slot
    // is not routed here.
    board.device_write(INTCON, 0x5);
    board.intc().pulse(TIMER0);
    board.run_for(1 * kMillisecond);
    ASSERT_EQ(handled(), 1u);
    EXPECT_EQ(hex32(source(0)), hex32(1u << TIMER0)) << "the handler found its source in I_ISPR";
}

TEST_F(InterruptsTest, TheHandlersReturnResumesTheInterruptedInstruction) {
    route(TIMER0);
    board.call("tb_irq_open", {1u << TIMER0});
    // The requests fall at 100 to 500 microseconds, so the count must still be running at the last
    // one for all five to be handled.
    for (int k = 1; k <= 5; ++k)
        board.scheduler().after(k * 100 * kMicrosecond, [this] { board.intc().pulse(TIMER0); });
    EXPECT_EQ(board.call("tb_count_to", {200000}), 200000u);
    EXPECT_EQ(handled(), 5u);
}

TEST_F(InterruptsTest, IrqMaskedAtTheCoreDelaysEntry) {
    route(TIMER0);
    board.call("tb_irq_open", {1u << TIMER0});
    // Has to follow tb_irq_open, which clears this bit; the controller's masks stay open.
    board.cpu().set_cpsr(board.cpu().cpsr() | psr::kI);
    board.intc().pulse(TIMER0);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 0u);
    board.cpu().set_cpsr(board.cpu().cpsr() & ~psr::kI);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(handled(), 1u);
}

}  // namespace
}  // namespace tarvo::test
