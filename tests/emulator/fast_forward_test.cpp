// Which loops the fast-forward skips, on small programs: a loop that only waits is skipped and
// counted exactly; one that stores, reads a device whose read is not pure, or holds a
// breakpoint is run for real; with the bus log on, every access still reaches the log.
#include <gtest/gtest.h>

#include "board.h"
#include "core/address_map.h"
#include "cpu/arm_decode.h"

namespace tarvo {
namespace {

constexpr std::uint32_t kCode = 0x0c100000;
constexpr std::uint32_t kBranchToSelf = 0xeafffffe;  // b .

struct Outcome {
    std::uint64_t instructions, skipped;
    std::size_t logged;
    Time end;
};

// Runs `program` at kCode for 5 ms of board time with r1 = `r1`, the fast-forward as asked.
Outcome run(std::initializer_list<std::uint32_t> program, std::uint32_t r1, bool fast_forward, bool log = false,
        std::optional<std::uint32_t> breakpoint = std::nullopt) {
    Board board;
    board.set_fast_forward(fast_forward);
    std::uint32_t at = kCode;
    for (std::uint32_t word : program)
        board.write32(at, word), at += 4;
    board.device_write(map::PLLCON, 0x38021);
    board.cpu().set_cpsr(0xd3);
    board.cpu().set_pc(kCode);
    board.cpu().set_r(1, r1);
    board.bus().set_logging(log);
    if (breakpoint)
        board.set_breakpoint(*breakpoint, true);
    Stop stop = board.run_for(5 * kMillisecond);
    EXPECT_EQ(stop, breakpoint ? Stop::Breakpoint : Stop::TimeUp);
    return {board.instructions(), board.skipped_instructions(), board.bus().log().size(), board.now()};
}

TEST(FastForward, AWaitingLoopIsSkippedAndCountedAsIfRun) {
    struct Case {
        const char *what;
        std::initializer_list<std::uint32_t> program;
        std::uint32_t r1;
    } cases[] = {
        {"b .", {kBranchToSelf}, 0},
        {"a poll of RAM", {0xe5910000, 0xe3500000, 0x0afffffc, kBranchToSelf}, 0x0c200000},
        {"a poll of PDATG (a pure read)", {0xe5910000, 0xe3500000, 0x1afffffc, kBranchToSelf}, map::PDATG},
    };
    for (const auto &c : cases) {
        Outcome fast = run(c.program, c.r1, true), slow = run(c.program, c.r1, false);
        EXPECT_EQ(fast.instructions, slow.instructions) << c.what;
        EXPECT_EQ(fast.end, slow.end) << c.what;
        EXPECT_GT(fast.skipped, fast.instructions * 9 / 10) << c.what;
        EXPECT_EQ(slow.skipped, 0u) << c.what;
    }
}

TEST(FastForward, LoopsThatStoreReadImpureRegistersOrHoldABreakpointRunForReal) {
    struct Case {
        const char *what;
        std::initializer_list<std::uint32_t> program;
        std::uint32_t r1;
        std::optional<std::uint32_t> breakpoint;
    } cases[] = {
        // str r0, [r1]; b .-4: the registers repeat, but each pass stores.
        {"a store", {0xe5810000, 0xeafffffd}, 0x0c200000, std::nullopt},
        // ldr r0, [r1]; b .-4 on TCNTO0: the count changes with time.
        {"a running counter", {0xe5910000, 0xeafffffd}, map::TCNTO0, std::nullopt},
        {"a breakpoint inside", {kBranchToSelf}, 0, kCode},
        // The delay's shape (ldr r3, [r1]; sub r3, r3, #1; str r3, [r1]; ldr r3, [r1]; cmp r3, #0;
        // bne) on INTMSK: its reads and writes are the interrupt controller's, not a counter's.
        {"a delay counter in a device register", {0xe5913000, 0xe2433001, 0xe5813000, 0xe5913000, 0xe3530000, 0x1afffff9},
         map::INTMSK, std::nullopt},
    };
    for (const auto &c : cases) {
        Outcome fast = run(c.program, c.r1, true, false, c.breakpoint);
        EXPECT_EQ(fast.skipped, 0u) << c.what;
    }
}

TEST(FastForward, TheBusLogSeesEveryAccessOfASkippableLoop) {
    auto poll = {0xe5910000u, 0xe3500000u, 0x1afffffcu, kBranchToSelf};
    Outcome fast = run(poll, map::PDATG, true, true), slow = run(poll, map::PDATG, false, true);
    EXPECT_EQ(fast.logged, slow.logged);
    EXPECT_GT(fast.logged, 1000u);
}

TEST(ArmDecode, TellsRegisterOnlyInstructions) {
    struct Case {
        std::uint32_t insn;
        bool register_only;
        const char *what;
    } cases[] = {
        {0xe2833001, true, "add r3, r3, #1"},   {0xe3530000, true, "cmp r3, #0"},
        {0xe59d3004, true, "ldr r3, [sp, #4]"}, {0xe1d430b4, true, "ldrh r3, [r4, #4]"},
        {0xe8bd0070, true, "pop {r4-r6}"},      {0x1afffffc, true, "bne"},
        {0xe10f1000, true, "mrs r1, cpsr"},     {0xe0010392, true, "mul r1, r2, r3"},
        {0xe58d3004, false, "str r3, [sp, #4]"}, {0xe1c430b0, false, "strh r3, [r4]"},
        {0xe92d4070, false, "push {r4-r6, lr}"}, {0xe8bd8070, false, "pop {r4-r6, pc}"},
        {0xe129f001, false, "msr cpsr_fc, r1"},  {0xe12fff1e, false, "bx lr"},
        {0xe1a0f00e, false, "mov pc, lr"},       {0xef000000, false, "swi 0"},
        {0xe1020091, false, "swp r0, r1, [r2]"}, {0xe59ff000, false, "ldr pc, [pc]"},
        {0xe8fd0070, false, "ldm sp!, {r4-r6}^"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(register_only(c.insn), c.register_only) << c.what;
}

TEST(ArmDecode, RecognisesTheDelayCounterLoopsOnly) {
    using Until = CounterLoop::Until;
    const std::uint32_t down[] = {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x1afffff9};
    const std::uint32_t up[] = {0xe59d3004, 0xe2833001, 0xe58d3004, 0xe59d3004, 0xe1530004, 0x3afffff9};
    auto d = match_counter_loop(down);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->step, -1);
    EXPECT_EQ(d->until, Until::Equal);
    EXPECT_EQ(d->limit_value, 0u);
    auto u = match_counter_loop(up);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->step, 1);
    EXPECT_EQ(u->until, Until::AtLeast);
    EXPECT_EQ(u->limit_register, 4u);
    std::uint32_t other_store[] = {0xe59d3004, 0xe2433001, 0xe58d3008, 0xe59d3004, 0xe3530000, 0x1afffff9};
    std::uint32_t by_two[] = {0xe59d3004, 0xe2433002, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x1afffff9};
    std::uint32_t elsewhere[] = {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x1afffff8};
    std::uint32_t beq[] = {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x0afffff9};
    for (auto *block : {other_store, by_two, elsewhere, beq})
        EXPECT_FALSE(match_counter_loop(std::span<const std::uint32_t>(block, 6)));
}

}  // namespace
}  // namespace tarvo
