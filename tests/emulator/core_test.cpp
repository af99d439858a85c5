// The board core: monitor entry, exception entry conventions, the instruction clock, and
// run-to-run determinism.
#include "testbench.h"

#include <set>

#include "devices/intc.h"

namespace tarvo::test {
namespace {

// Addresses of slots in the monitor's table in RAM. Each slot holds the address of the handler for
// one exception.
constexpr std::uint32_t pISR_UNDEF = 0x0c7fff04, pISR_SWI = 0x0c7fff08, pISR_DABORT = 0x0c7fff10;

class CoreTest : public TestbenchTest {
protected:
    // Replaces the monitor's reporter in a slot with a test bench routine. It has to happen before
    // the exception is provoked.
    void route(std::uint32_t slot, const char *handler) { board.write32(slot, board.symbol(handler)); }
    // Reads a word the test bench handlers fill in, so it means something only after the handler
    // has run.
    std::uint32_t probe(const char *name) { return board.read32(board.symbol(name)); }
};

TEST_F(CoreTest, TheMonitorEntersMainInSvcWithEveryModeStackAtItsTop) {
    EXPECT_EQ(board.cpu().pc(), board.symbol("main"));
    EXPECT_EQ(hex32(board.cpu().cpsr() & psr::kControl), hex32(psr::kSvc | psr::kMasks)) << "SVC, IRQ and FIQ masked";
    // The tops lie 0x100 apart and stacks grow downwards, so each one above the lowest has 256
    // bytes before it reaches the top of its neighbour.
    struct {
        std::uint32_t mode, top;
    } stacks[] = {{psr::kSvc, 0x0c7ff100}, {psr::kUnd, 0x0c7ff200}, {psr::kAbt, 0x0c7ff300},
                  {psr::kIrq, 0x0c7ff400}, {psr::kFiq, 0x0c7ff500}, {psr::kSys, 0x0c7ff000}};
    for (const auto &s : stacks)
        EXPECT_EQ(hex32(board.cpu().banked_sp(s.mode)), hex32(s.top)) << "mode " << hex32(s.mode);
}

TEST_F(CoreTest, EverySlotHoldsItsOwnReporter) {
    std::set<std::uint32_t> reporters;
    // The last address is included: 0x84 / 4 + 1 makes 34 slots. The set drops duplicates, so a
    // size of 34 below proves that no two slots share a reporter.
    for (std::uint32_t slot = 0x0c7fff00; slot <= 0x0c7fff84; slot += 4) {
        std::uint32_t target = board.read32(slot);
        EXPECT_LT(target, 0x00200000u) << "slot " << hex32(slot) << " points into ROM";
        reporters.insert(target);
    }
    EXPECT_EQ(reporters.size(), 34u);
}

TEST_F(CoreTest, AnUnclaimedExceptionIsReportedByTheMonitorWhichThenParks) {
    // No slot is routed, so the monitor's reporter answers. It does not return, which is why the
    // test sets the program counter and runs for a time instead of using call().
    board.cpu().set_pc(board.symbol("tb_swi"));
    Stop stop = board.run_for(1 * kSecond);
    EXPECT_EQ(stop, Stop::Halted);
    EXPECT_TRUE(board.monitor_halted());
    EXPECT_NE(board.console().find("monitor: unexpected exception SWI\n"), std::string::npos) << board.console();
}

TEST_F(CoreTest, TheEntryModeCanBeChosen) {
    // The fixture has already booted the board, so the new status takes effect only through the
    // second boot.
    board.set_entry_psr(psr::kIrq | psr::kMasks);
    board.boot();
    EXPECT_EQ(hex32(board.cpu().cpsr() & psr::kControl), hex32(psr::kIrq | psr::kMasks));
    EXPECT_EQ(hex32(board.cpu().r(13)), hex32(0x0c7ff400)) << "on the IRQ stack";
}

TEST_F(CoreTest, SwiEntersSvcWithTheLinkRegisterAfterTheSwi) {
    route(pISR_SWI, "tb_exception_return_lr");
    board.cpu().set_cpsr(psr::kSys);
    board.call("tb_swi");
    EXPECT_EQ(probe("tb_exc_count"), 1u);
    EXPECT_EQ(hex32(probe("tb_exc_lr")), hex32(board.symbol("tb_swi") + 4));
    EXPECT_EQ(hex32(probe("tb_exc_cpsr") & psr::kControl), hex32(psr::kSvc | psr::kI)) << "FIQ as it was";
    EXPECT_EQ(hex32(probe("tb_exc_spsr") & psr::kControl), hex32(psr::kSys)) << "the interrupted status";
}

TEST_F(CoreTest, AnUndefinedInstructionEntersUndWithTheLinkRegisterAfterIt) {
    route(pISR_UNDEF, "tb_exception_return_lr");
    board.call("tb_undefined");
    EXPECT_EQ(probe("tb_exc_count"), 1u);
    EXPECT_EQ(hex32(probe("tb_exc_lr")), hex32(board.symbol("tb_undefined") + 4));
    EXPECT_EQ(hex32(psr::mode_of(probe("tb_exc_cpsr"))), hex32(psr::kUnd));
}

// The engine knows a faulting access only to its translated block, so the link register points
// into the block that faulted (a handler returning to LR - 4 may retry instructions before the
// load); exact link registers are tested with raise().
TEST_F(CoreTest, AnAccessWhereNothingIsMappedIsADataAbort) {
    route(pISR_DABORT, "tb_exception_return_lr_minus_4");
    board.call("tb_load_unmapped");
    // At least one, not exactly one, since a retried instruction can fault again.
    EXPECT_GE(probe("tb_exc_count"), 1u);
    EXPECT_EQ(hex32(psr::mode_of(probe("tb_exc_cpsr"))), hex32(psr::kAbt)) << "abort mode";
    EXPECT_EQ(hex32(psr::mode_of(probe("tb_exc_spsr"))), hex32(psr::kSvc)) << "taken from SVC";
    std::uint32_t start = board.symbol("tb_load_unmapped");
    // The load is the second instruction, at start + 4, so its exact link register would be start
    // + 12. Start + 8 is what results if the fault is put down to the block's first instruction.
    EXPECT_GE(probe("tb_exc_lr"), start + 8);
    EXPECT_LE(probe("tb_exc_lr"), start + 12);
}

TEST_F(CoreTest, ARaisedDataAbortPointsEightBytesPastTheInstruction) {
    route(pISR_DABORT, "tb_exception_return_lr_minus_4");
    std::uint32_t load = board.symbol("tb_load_unmapped") + 4;
    board.cpu().set_pc(board.symbol("tb_load_unmapped"));
    // raise() is told the address of the instruction, so the link register can be checked exactly:
    // 8 past the load, or start + 12.
    board.raise(Exception::DataAbort, load);
    board.run_for(100 * kMicrosecond);
    EXPECT_EQ(hex32(probe("tb_exc_lr")), hex32(load + 8));
}

TEST_F(CoreTest, TheClockCountsFourCyclesPerInstructionUnderTheFixedTiming) {
    board.set_timing(TimingMode::Fixed);
    // Booting has already run instructions and moved the clock, so both are measured as
    // differences from here.
    std::uint64_t instructions = board.instructions();
    Time start = board.now();
    board.call("tb_count_to", {1000000});
    std::uint64_t executed = board.instructions() - instructions;
    EXPECT_NEAR(static_cast<double>(executed), 6e6, 100.0) << "six instructions per round";
    // Computed from the instructions really executed, not from the round 6 million, so the few
    // around the loop do not disturb the tight limit of one microsecond.
    double expected = static_cast<double>(executed) * 4 / board.scheduler().mclk();
    EXPECT_NEAR(to_seconds(board.now() - start), expected, 1e-6);
}

std::vector<Access> register_log_of_a_run() {
    Board b;
    b.load_elf(firmware_path("testbench.elf"));
    b.boot();
    // Switched on after the boot, so the log begins with the accesses made from here on.
    b.bus().set_logging(true);
    b.write32(0x0c7fff54, b.symbol("tb_irq_record"));
    b.call("tb_irq_open", {mask_of(IrqSource::Timer0)});
    // Twenty pulses, 137 to 2740 microseconds from now, fall due while the calls below run. The
    // callbacks hold a reference to b, which outlives them because the scheduler is its own.
    for (int k = 1; k <= 20; ++k)
        b.scheduler().after(k * 137 * kMicrosecond, [&b] { b.intc().pulse(IrqSource::Timer0); });
    b.call("tb_count_to", {100000});
    b.call("power_on", {8});
    return b.bus().log();
}

TEST(Determinism, TwoRunsGiveTheSameRegisterLog) {
    auto first = register_log_of_a_run();
    auto second = register_log_of_a_run();
    // Two empty logs would be equal as well, so the comparison counts only once the run is known
    // to have logged enough.
    ASSERT_GT(first.size(), 40u);
    EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace tarvo::test
