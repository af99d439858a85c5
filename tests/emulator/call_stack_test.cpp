// The call stack the profiler follows, fed instruction by instruction: calls and returns of every
// ARMv4T form, the event queue's calls through a pointer, exceptions as frames of their own, and
// firmware that leaves functions other than by their return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/psr.h"
#include "instruments/call_stack.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t kMain = 0x0c100000, kF = 0x0c100100, kG = 0x0c100200, kDispatch = 0x0c100300,
                        kHandler = 0x0c100400;
constexpr std::uint32_t kBl = 0xeb000000, kBxLr = 0xe12fff1e, kBxR3 = 0xe12fff13, kPopPc = 0xe8bd8000,
                        kSubsPcLr = 0xe25ef004, kNop = 0xe1a00000, kB = 0xea000000;
constexpr std::uint32_t kSvc = psr::kSvc, kIrqMode = psr::kIrq | psr::kI;

ElfImage image() {
    ElfImage e;
    e.names = {{kMain, "main"}, {kF, "f"}, {kG, "g"}, {kDispatch, "dispatch_loop()"}, {kHandler, "handler"}};
    e.symbols = {{"main", kMain}, {"dispatch_loop", kDispatch}};
    return e;
}

class CallStackTest : public ::testing::Test {
protected:
    // The instruction `word` at `pc` leads to `next` with `lr` in the link register.
    void run(std::uint32_t pc, std::uint32_t word, std::uint32_t next, std::uint32_t lr, std::uint32_t cpsr = kSvc) {
        cpu.set_cpsr(cpsr);
        cpu.set_r(14, lr);
        cpu.set_pc(next);
        stack.executed(pc, false, word, cpu, Stamp{time += 100, time});
    }
    void enter(Exception e, std::uint32_t at, std::uint32_t vector, std::uint32_t cpsr = kIrqMode) {
        cpu.set_cpsr(cpsr);
        cpu.set_spsr(kSvc);
        cpu.set_r(14, at + 4);
        cpu.set_pc(vector);
        stack.exception(e, at, cpu, Stamp{time += 100, time});
    }
    // The stack the next instruction runs on, as folded.
    std::string where() {
        stack.settle();
        std::string out;
        for (std::uint32_t label : stack.paths().labels(stack.node_at(cpu.pc())))
            out += (out.empty() ? "" : ";") + functions.name(label);
        return out;
    }

    ElfImage elf = image();
    FunctionTable functions{elf};
    std::vector<std::string> told;  // "+name" entered, "-name" left
    CallStack stack{functions, functions.function_named(elf, "dispatch_loop"),
                    [this](const CallStack::Frame &f, bool entered, Stamp) {
                        told.push_back((entered ? "+" : "-") + functions.name(f.label));
                    }};
    Cpu cpu;
    Time time = 0;
};

TEST_F(CallStackTest, BranchWithLinkAndBxLrCallAndReturn) {
    run(kMain, kNop, kMain + 4, 0);
    run(kMain + 4, kBl, kF, kMain + 8);
    EXPECT_EQ(where(), "main;f");
    run(kF, kBl, kG, kF + 4);
    EXPECT_EQ(where(), "main;f;g");
    run(kG, kBxLr, kF + 4, kF + 4);
    EXPECT_EQ(where(), "main;f");
    run(kF + 4, kPopPc, kMain + 8, kF + 4);  // the return address popped from the stack
    EXPECT_EQ(where(), "main");
    EXPECT_TRUE(told.empty()) << "plain calls are no handlers";
}

TEST_F(CallStackTest, CallThroughAPointerFromTheDispatcherIsAQueuedHandler) {
    run(kMain, kBl, kDispatch, kMain + 4);
    run(kDispatch, kBl, kF, kDispatch + 4);  // a direct call: the queue's own function
    run(kF, kBxLr, kDispatch + 4, kDispatch + 4);
    run(kDispatch + 4, 0xe1a0e00f, kDispatch + 8, kDispatch + 12);  // mov lr, pc
    run(kDispatch + 8, kBxR3, kHandler, kDispatch + 12);
    EXPECT_EQ(where(), "main;dispatch_loop();handler");
    run(kHandler, kBxLr, kDispatch + 12, kDispatch + 12);
    EXPECT_EQ(where(), "main;dispatch_loop()");
    EXPECT_EQ(told, (std::vector<std::string>{"+handler", "-handler"}));
}

TEST_F(CallStackTest, AnInterruptIsAFrameOnTheStackItInterruptedUntilItsReturn) {
    run(kMain, kBl, kF, kMain + 4);
    enter(Exception::Irq, kF + 8, 0x18);
    EXPECT_EQ(where(), "main;f;IRQ;monitor");
    run(0x18, 0xe59ff000, kHandler, kF + 12, kIrqMode);  // the vector's jump to the handler
    EXPECT_EQ(where(), "main;f;IRQ;handler");
    run(kHandler, kB, kF + 8, kF + 12, kIrqMode);  // a jump there that keeps the status word
    EXPECT_EQ(where(), "main;f;IRQ;f") << "only a jump back that restores the status word returns";
    run(kF + 8, kSubsPcLr, kF + 8, kF + 12, kSvc);
    EXPECT_EQ(where(), "main;f");
    EXPECT_EQ(told, (std::vector<std::string>{"+IRQ", "-IRQ"}));
}

TEST_F(CallStackTest, ASoftwareInterruptIsOneFrameNotACall) {
    run(kMain, kNop, kMain + 4, 0);
    run(kMain + 4, 0xef000010, 0x08, kMain + 8, kIrqMode);  // the SWI: to its vector, lr after it
    enter(Exception::Swi, kMain + 4, 0x08);
    EXPECT_EQ(where(), "main;software interrupt;monitor");
    run(0x08, 0xe1b0f00e, kMain + 8, kMain + 8, kSvc);  // movs pc, lr
    EXPECT_EQ(where(), "main");
    EXPECT_EQ(told, (std::vector<std::string>{"+software interrupt", "-software interrupt"}));
}

TEST_F(CallStackTest, AnExceptionsReturnLeavesItEvenWithTheStatusWordUnchanged) {
    constexpr std::uint32_t kMasked = kSvc | psr::kI;  // main runs in SVC mode with IRQ masked
    struct Case {
        const char *name;
        std::uint32_t word;
    };
    const Case returns[] = {{"movs pc, lr", 0xe1b0f00e}, {"ldmfd sp!, {r0, pc}^", 0xe8fd8001}};
    for (const auto &c : returns) {
        run(kMain, kNop, kMain + 4, 0, kMasked);
        run(kMain + 4, 0xef000010, 0x08, kMain + 8, kMasked);  // the SWI
        enter(Exception::Swi, kMain + 4, 0x08, kMasked);
        run(0x08, c.word, kMain + 8, kMain + 8, kMasked);
        EXPECT_EQ(where(), "main") << c.name;
    }
    run(kMain + 8, 0xef000010, 0x08, kMain + 12, kMasked);
    enter(Exception::Swi, kMain + 8, 0x08, kMasked);
    run(0x08, 0xe1a0f00e, kMain + 12, kMain + 12, kMasked);  // mov pc, lr: no status word back
    EXPECT_EQ(where(), "main;software interrupt;main");
}

TEST_F(CallStackTest, AJumpToAnOuterReturnLeavesEveryFrameAboveIt) {
    run(kMain, kBl, kF, kMain + 4);
    run(kF, kBl, kG, kF + 4);
    run(kG, kB, kMain + 4, kF + 4);  // a long jump home
    EXPECT_EQ(where(), "main");
}

TEST_F(CallStackTest, AJumpWhereTheLastInstructionDidNotLeadStartsAnEmptyStack) {
    run(kMain, kBl, kF, kMain + 4);
    run(kG, kNop, kG + 4, 0);  // the PC written from outside (a reset, a debugger)
    EXPECT_EQ(where(), "g");
}

TEST_F(CallStackTest, ARecursionThatNeverReturnsStopsGrowingTheStack) {
    run(kF, kBl, kF, kF + 4);
    for (int i = 0; i < 1000; ++i)
        run(kF, kBl, kF, kF + 4);
    stack.settle();
    EXPECT_EQ(stack.frames().size(), CallStack::kMaxDepth);
}

}  // namespace
}  // namespace tarvo::test
