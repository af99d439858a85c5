// Which loops the fast-forward skips, on small programs: a loop that only waits is skipped and
// counted exactly; one that stores, reads a device whose read is not pure, or holds a
// breakpoint is run for real; with the bus log on, every access still reaches the log. Every
// loop shape, skipped or not, leaves the whole machine as it is without the fast-forward.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"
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

// Runs `program` at kCode for 5 ms of board time with r1 = `r1`, the fast-forward as asked,
// SYSCFG (cache and write buffer) as given.
Outcome run(std::initializer_list<std::uint32_t> program, std::uint32_t r1, bool fast_forward, bool log = false,
            std::optional<std::uint32_t> breakpoint = std::nullopt, std::uint32_t syscfg = 0) {
    Board board;
    board.set_fast_forward(fast_forward);
    board.device_write(map::SYSCFG, syscfg);
    std::uint32_t at = kCode;
    for (std::uint32_t word : program)
        board.write32(at, word), at += 4;
    board.device_write(map::PLLCON, 0x38021);
    board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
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

// With the cache on, the first passes fill lines and the later ones hit: the passes credited are
// those that cost what the watched one did. A store in the loop is run for real, whatever the
// write buffer makes of its time; one before it, done by then, does not keep the loop from
// being skipped.
TEST(FastForward, LoopsAreSkippedAsExactlyWithTheCacheAndTheWriteBufferOn) {
    struct Case {
        const char *what;
        std::initializer_list<std::uint32_t> program;
        std::uint32_t r1;
        bool skipped;
    } cases[] = {
        {"b .", {kBranchToSelf}, 0, true},
        {"a poll of RAM", {0xe5910000, 0xe3500000, 0x0afffffc, kBranchToSelf}, 0x0c200000, true},
        // str r0, [pc, #0x100] before the loop: a buffered write long done when the poll of a
        // register (never held up by the buffer) begins.
        {"a store, then a poll of PDATG",
         {0xe58f0100, 0xe5910000, 0xe3500000, 0x1afffffc, kBranchToSelf},
         map::PDATG,
         true},
        {"a store and a poll of RAM",
         {0xe5812004, 0xe5910000, 0xe3500000, 0x0afffffb, kBranchToSelf},
         0x0c200000,
         false},
    };
    for (std::uint32_t syscfg : {0x6u, 0xeu}) {
        for (const auto &c : cases) {
            Outcome fast = run(c.program, c.r1, true, false, std::nullopt, syscfg),
                    slow = run(c.program, c.r1, false, false, std::nullopt, syscfg);
            EXPECT_EQ(fast.instructions, slow.instructions) << c.what << ", SYSCFG " << hex(syscfg);
            EXPECT_EQ(fast.end, slow.end) << c.what << ", SYSCFG " << hex(syscfg);
            EXPECT_EQ(fast.skipped > fast.instructions * 9 / 10, c.skipped) << c.what << ", SYSCFG " << hex(syscfg);
        }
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
        {"a delay counter in a device register",
         {0xe5913000, 0xe2433001, 0xe5813000, 0xe5913000, 0xe3530000, 0x1afffff9},
         map::INTMSK,
         std::nullopt},
    };
    for (const auto &c : cases) {
        Outcome fast = run(c.program, c.r1, true, false, c.breakpoint);
        EXPECT_EQ(fast.skipped, 0u) << c.what;
    }
}

// Running to an address (as booting runs to the image's entry) stops there once: the stop
// leaves no mark behind to keep a waiting loop at that address out of the fast-forward.
TEST(FastForward, ALoopWhereARunToStoppedIsSkippedAfterwards) {
    Board board;
    board.write32(kCode, 0xe1a00000);  // mov r0, r0
    board.write32(kCode + 4, kBranchToSelf);
    board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
    board.cpu().set_pc(kCode);
    ASSERT_EQ(board.run_to(kCode + 4, kMillisecond), Stop::Breakpoint);
    board.run_for(5 * kMillisecond);
    EXPECT_GT(board.skipped_instructions(), board.instructions() * 9 / 10)
        << board.skipped_instructions() << " of " << board.instructions() << " instructions skipped";
}

TEST(FastForward, TheBusLogSeesEveryAccessOfASkippableLoop) {
    auto poll = {0xe5910000u, 0xe3500000u, 0x1afffffcu, kBranchToSelf};
    Outcome fast = run(poll, map::PDATG, true, true), slow = run(poll, map::PDATG, false, true);
    EXPECT_EQ(fast.logged, slow.logged);
    EXPECT_GT(fast.logged, 1000u);
}

// ---- The same board either way: whole-machine comparisons --------------------------------------

constexpr Time kInstruction = 62500 * kPicosecond;  // four MCLK cycles at 64 MHz
constexpr std::uint32_t kData = 0x0c200000;         // the RAM the programs count and poll in

// A small program and the machine it starts on: registers, and whatever `setup` makes of the
// devices and RAM first. MCLK runs at 64 MHz, IRQ and FIQ are masked.
struct Machine {
    std::vector<std::uint32_t> code;
    std::vector<std::pair<unsigned, std::uint32_t>> registers;
    std::function<void(Board &)> setup = {};
    bool thumb = false;
};

struct Finish {
    std::uint64_t digest, instructions, skipped;
    std::uint32_t r5;
};

Finish run_machine(const Machine &m, Time span, bool fast_forward) {
    Board board;
    board.set_fast_forward(fast_forward);
    board.device_write(map::PLLCON, 0x38021);
    if (m.setup)
        m.setup(board);
    std::uint32_t at = kCode;
    for (std::uint32_t word : m.code)
        board.write32(at, word), at += 4;
    board.cpu().set_cpsr(psr::kSvc | psr::kMasks | (m.thumb ? psr::kT : 0));
    board.cpu().set_pc(kCode);
    for (auto [n, value] : m.registers)
        board.cpu().set_r(n, value);
    EXPECT_EQ(board.run_for(span), Stop::TimeUp);
    return {board.state_digest(), board.instructions(), board.skipped_instructions(), board.cpu().r(5)};
}

// A software delay's pass: ldr r3, [r1]; add|sub r3, r3, #1; str r3, [r1]; ldr r3, [r1];
// `compare`; `branch` back to the ldr; then b . once it falls through.
std::vector<std::uint32_t> delay(std::uint32_t step, std::uint32_t compare, std::uint32_t branch) {
    return {0xe5913000, step, 0xe5813000, 0xe5913000, compare, branch, kBranchToSelf};
}
constexpr std::uint32_t kSub1 = 0xe2433001, kAdd1 = 0xe2833001;
constexpr std::uint32_t kCmp0 = 0xe3530000, kCmp16 = 0xe3530010, kCmp3072 = 0xe3530b03, kCmpR4 = 0xe1530004;
constexpr std::uint32_t kBne = 0x1afffff9, kBcc = 0x3afffff9, kBcs = 0x2afffff9;

// The count word at kData starts at `count`.
std::function<void(Board &)> counting_from(std::uint32_t count) {
    return [count](Board &b) { b.write32(kData, count); };
}

// Every loop shape the fast-forward takes, and the ones it must run, ends at the same board
// state either way: in the loop's last passes, on its exit, just after it and well after it.
// A counter loop credited one pass too many or too few shows in the count word, r3, the flags
// and the instruction count.
TEST(FastForward, EveryLoopShapeEndsInTheSameStateEitherWay) {
    struct Case {
        const char *what;
        Machine machine;
        std::uint64_t exit;  // instructions until the loop falls through (0: not within the run)
        bool skipped;        // whether the fast-forward credits passes of it
    } cases[] = {
        {"down to 0 (sub, cmp #0, bne)",
         {delay(kSub1, kCmp0, kBne), {{1, kData}}, counting_from(3000)},
         6 * 3000,
         true},
        {"down to r4 (sub, cmp r4, bne)",
         {delay(kSub1, kCmpR4, kBne), {{1, kData}, {4, 1000}}, counting_from(4000)},
         6 * 3000,
         true},
        {"down below 16 (sub, cmp #16, bcs)",
         {delay(kSub1, kCmp16, kBcs), {{1, kData}}, counting_from(3015)},
         6 * 3000,
         true},
        {"down below r4 (sub, cmp r4, bcs)",
         {delay(kSub1, kCmpR4, kBcs), {{1, kData}, {4, 256}}, counting_from(3255)},
         6 * 3000,
         true},
        {"up to 3072 (add, cmp #3072, bne)",
         {delay(kAdd1, kCmp3072, kBne), {{1, kData}}, counting_from(72)},
         6 * 3000,
         true},
        {"up to r4 (add, cmp r4, bne)",
         {delay(kAdd1, kCmpR4, kBne), {{1, kData}, {4, 100000}}, counting_from(97000)},
         6 * 3000,
         true},
        {"up to at least 3072 (add, cmp #3072, bcc)",
         {delay(kAdd1, kCmp3072, kBcc), {{1, kData}}, counting_from(72)},
         6 * 3000,
         true},
        {"up to at least r4 (add, cmp r4, bcc)",
         {delay(kAdd1, kCmpR4, kBcc), {{1, kData}, {4, 5000}}, counting_from(2000)},
         6 * 3000,
         true},
        {"down to 0 from 3: the exit in the pass after the watched one",
         {delay(kSub1, kCmp0, kBne), {{1, kData}}, counting_from(3)},
         6 * 3,
         false},
        {"down to 0 from 0, wrapping: no exit within the run",
         {delay(kSub1, kCmp0, kBne), {{1, kData}}, counting_from(0)},
         0,
         true},
        {"down below 0 (bcs on cmp #0): never falls through",
         {delay(kSub1, kCmp0, kBcs), {{1, kData}}, counting_from(50)},
         0,
         false},
        {"a counter in TCNTB0, a device register",
         {delay(kSub1, kCmp0, kBne), {{1, map::TCNTB0}}, [](Board &b) { b.device_write(map::TCNTB0, 3000); }},
         6 * 3000,
         false},
        {"a poll of PDATG (a pure read)",
         {{0xe5910000, 0xe3500000, 0x1afffffc, kBranchToSelf}, {{1, map::PDATG}}},
         0,
         true},
        {"a Thumb poll of RAM (ldr, cmp #0, beq)", {{0x28006808, 0xe7fed0fc}, {{1, kData}}, {}, true}, 0, false},
        {"a Thumb delay (ldr, sub #1, str, ldr, cmp #0, bne)",
         {{0x3b01680b, 0x680b600b, 0xd1f92b00, 0x46c0e7fe}, {{1, kData}}, counting_from(3000), true},
         6 * 3000,
         false},
    };
    for (const auto &c : cases) {
        std::uint64_t exit = c.exit ? c.exit : 6 * 3000;
        for (std::uint64_t end : {exit - 7, exit, exit + 1, exit + 1000}) {
            Finish fast = run_machine(c.machine, end * kInstruction, true);
            Finish slow = run_machine(c.machine, end * kInstruction, false);
            EXPECT_EQ(fast.instructions, slow.instructions) << c.what << ", " << end << " instructions in";
            EXPECT_EQ(fast.digest, slow.digest) << c.what << ", " << end << " instructions in";
            EXPECT_EQ(slow.skipped, 0u) << c.what;
            if (end == exit - 7) {
                EXPECT_EQ(fast.skipped > 0, c.skipped) << c.what << ": " << fast.skipped << " instructions skipped";
            }
        }
    }
}

// Receive DMA from the IIS into RAM: halfwords from IISFIF to kData on, no end interrupt, so
// the frames come in batches; RAM there holds all ones until a unit lands.
void receive_into_ram(Board &b) {
    for (std::uint32_t k = 0; k < 0x400; k += 4)
        b.write32(kData + k, 0xffffffff);
    b.device_write(map::IISPSR, 0x77);
    b.device_write(map::IISMOD, 0x49);
    b.device_write(map::IISFCON, 0x500);
    b.device_write(map::BDISRC0, 0x71d18010);
    b.device_write(map::BDIDES0, 0x90000000 | kData);
    b.device_write(map::BDICNT0, 0x44000000 | 0x100000 | 0x400);
    b.device_write(map::IISCON, 0x13);
}

// A loop that reads a register declared pure and polls the RAM a receive DMA fills: the pure
// read makes no frames due, so the loop sees the first unit at the same moment either way.
TEST(FastForward, APureAudioRegisterReadMakesNoFramesDue) {
    // ldr r0, [r1]; ldr r2, [r3]; cmn r2, #1; beq .-12; ldr r5, [r6] (BDCCNT0); b .
    const std::vector<std::uint32_t> wait = {0xe5910000, 0xe5932000, 0xe3720001, 0x0afffffb, 0xe5965000, kBranchToSelf};
    for (std::uint32_t pure : {map::BDISRC0, map::BDIDES0, map::IISMOD, map::IISPSR}) {
        Machine m{wait, {{1, pure}, {3, kData}, {6, map::BDCCNT0}}, receive_into_ram};
        Finish fast = run_machine(m, 5 * kMillisecond, true), slow = run_machine(m, 5 * kMillisecond, false);
        EXPECT_EQ(fast.r5, slow.r5) << "polling " << hex(pure) << ": BDCCNT0 when the loop saw its word, "
                                    << (0x400 - fast.r5) / 2 << " units in with the fast-forward, "
                                    << (0x400 - slow.r5) / 2 << " without";
        EXPECT_EQ(fast.digest, slow.digest) << "polling " << hex(pure);
        EXPECT_GT(fast.skipped, 0u) << "polling " << hex(pure);
    }
}

TEST(ArmDecode, TellsRegisterOnlyInstructions) {
    struct Case {
        std::uint32_t insn;
        bool register_only;
        const char *what;
    } cases[] = {
        {0xe2833001, true, "add r3, r3, #1"},     {0xe3530000, true, "cmp r3, #0"},
        {0xe59d3004, true, "ldr r3, [sp, #4]"},   {0xe1d430b4, true, "ldrh r3, [r4, #4]"},
        {0xe8bd0070, true, "pop {r4-r6}"},        {0x1afffffc, true, "bne"},
        {0xe10f1000, true, "mrs r1, cpsr"},       {0xe0010392, true, "mul r1, r2, r3"},
        {0xe58d3004, false, "str r3, [sp, #4]"},  {0xe1c430b0, false, "strh r3, [r4]"},
        {0xe92d4070, false, "push {r4-r6, lr}"},  {0xe8bd8070, false, "pop {r4-r6, pc}"},
        {0xe129f001, false, "msr cpsr_fc, r1"},   {0xe12fff1e, false, "bx lr"},
        {0xe1a0f00e, false, "mov pc, lr"},        {0xef000000, false, "swi 0"},
        {0xe1020091, false, "swp r0, r1, [r2]"},  {0xe59ff000, false, "ldr pc, [pc]"},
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
