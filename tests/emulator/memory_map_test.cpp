// What the CPU meets where there is no memory: ROM that ignores stores, open space that aborts
// or reads 0 as SYSCFG says (at every access, across resets), device space it cannot run from,
// and a sweep of the whole space that the emulator survives with bounded warnings.
#include <gtest/gtest.h>

#include "board/board.h"
#include "core/address_map.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t kCode = 0x0c100000;
constexpr std::uint32_t kAbortVector = 0x10, kPrefetchVector = 0x0c;
constexpr std::uint32_t kSyscfgDataAbortsOff = 1u << 5;

// ldr r0, [r1]; str r0, [r1]; add r1, r1, r2; subs r3, r3, #1; bne (the ldr); b .
// With r1 = first address, r2 = step, r3 = count.
constexpr std::uint32_t kSweep[] = {0xe5910000, 0xe5810000, 0xe0811002, 0xe2533001, 0x1afffffa, 0xeafffffe};
constexpr std::uint32_t kSweepEnd = kCode + 5 * 4;

class MemoryMapTest : public ::testing::Test {
protected:
    void load(std::initializer_list<std::uint32_t> words) {
        std::uint32_t at = kCode;
        for (std::uint32_t w : words) {
            board.write32(at, w);
            at += 4;
        }
        board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
        board.cpu().set_pc(kCode);
    }
    void load_sweep(std::uint32_t first, std::uint32_t step, std::uint32_t count) {
        load({kSweep[0], kSweep[1], kSweep[2], kSweep[3], kSweep[4], kSweep[5]});
        board.cpu().set_r(1, first);
        board.cpu().set_r(2, step);
        board.cpu().set_r(3, count);
    }
    void data_aborts(bool on) { board.device_write(map::SYSCFG, on ? 0 : kSyscfgDataAbortsOff); }
    Board board;
};

TEST_F(MemoryMapTest, WithDataAbortsOffASweepOfThousandsOfPagesReadsZeroAndWarnsOncePerRegion) {
    data_aborts(false);
    // 20000 pages from 0x20000000 up: 80 MB of open space, five 16 MB regions.
    load_sweep(0x20000000, 0x1000, 20000);
    ASSERT_EQ(board.run_to(kSweepEnd, 1 * kSecond), Stop::Breakpoint);
    EXPECT_EQ(board.cpu().r(3), 0u);
    EXPECT_EQ(board.cpu().r(0), 0u) << "open space reads 0";
    EXPECT_LE(board.warnings().size(), 12u) << "one read and one write warning per region";
}

TEST_F(MemoryMapTest, DataAbortsFollowSyscfgAtEveryAccessAndComeBackAfterAReset) {
    struct Case {
        const char *what;
        bool aborts_on;
        bool reset_first;
    } cases[] = {
        {"aborts on", true, false},
        {"aborts switched off", false, false},
        {"aborts switched on again", true, false},
        {"aborts off, then a board reset", false, true},
    };
    for (const auto &c : cases) {
        data_aborts(c.aborts_on);
        if (c.reset_first)
            board.reset();
        load_sweep(0x30000000, 0x1000, 4);
        bool expect_abort = c.aborts_on || c.reset_first;
        Stop stop = board.run_to(expect_abort ? kAbortVector : kSweepEnd, 10 * kMillisecond);
        EXPECT_EQ(stop, Stop::Breakpoint) << c.what;
        if (expect_abort)
            EXPECT_EQ(hex32(psr::mode_of(board.cpu().cpsr())), hex32(psr::kAbt)) << c.what;
        else
            EXPECT_EQ(board.cpu().r(3), 0u) << c.what;
    }
}

// A real abort, in the middle of a block: LR_abt is the aborting instruction + 8, whatever kind
// of access it is and however its address is formed.
TEST_F(MemoryMapTest, ADataAbortLinksToTheAbortingInstructionInsideItsBlock) {
    constexpr std::uint32_t kNop = 0xe1a00000;
    struct Case {
        const char *what;
        std::uint32_t insn;
    } cases[] = {
        {"ldr r0, [r1]", 0xe5910000},
        {"str r0, [r1, #8]", 0xe5810008},
        {"ldrb r0, [r1, r2, lsl #2]", 0xe7d10102},
        {"ldrh r0, [r1, #-2]", 0xe15100b2},
        {"ldr r0, [r1], #4 (post-indexed)", 0xe4910004},
        {"ldmia r1, {r4-r6}", 0xe8910070},
        {"stmdb r1!, {r4, r5}", 0xe9210030},
        {"swp r0, r0, [r1]", 0xe1010090},
        {"ldrne r0, [r1] after a cmp that makes it run", 0x15910000},
    };
    for (const auto &c : cases) {
        board.reset();
        // mov r1, #0x30000000; mov r2, #0; cmp r2, #1; nop; nop; <access>; b .
        load({0xe3a01203, 0xe3a02000, 0xe3520001, kNop, kNop, c.insn, 0xeafffffe});
        const std::uint32_t at = kCode + 5 * 4;
        ASSERT_EQ(board.run_to(kAbortVector, 10 * kMillisecond), Stop::Breakpoint) << c.what;
        EXPECT_EQ(hex32(board.cpu().banked_lr(psr::kAbt)), hex32(at + 8)) << c.what;
    }
}

TEST_F(MemoryMapTest, RomIgnoresStoresFromTheFirmware) {
    const std::uint32_t reset_vector = board.read32(0);
    // mov r1, #0; mov r0, #7; str r0, [r1]; ldr r4, [r1]; b .: the store is refused before it
    // happens, so even the very next instruction reads the ROM as it was.
    load({0xe3a01000, 0xe3a00007, 0xe5810000, 0xe5914000, 0xeafffffe});
    ASSERT_EQ(board.run_to(kCode + 4 * 4, 10 * kMillisecond), Stop::Breakpoint);
    EXPECT_EQ(hex32(board.read32(0)), hex32(reset_vector));
    EXPECT_EQ(hex32(board.cpu().r(4)), hex32(reset_vector)) << "the firmware reads the ROM back unchanged";
    ASSERT_EQ(board.warnings().size(), 1u);
    EXPECT_NE(board.warnings()[0].find("ROM"), std::string::npos) << board.warnings()[0];
}

TEST_F(MemoryMapTest, AJumpIntoDeviceOrBusSpaceEntersThePrefetchAbort) {
    for (std::uint32_t target : {map::kUart0Base, map::kKeypadBase, 0x40000000u}) {
        board.reset();
        // ldr pc, [pc, #-4]; .word target
        load({0xe51ff004, target});
        ASSERT_EQ(board.run_to(kPrefetchVector, 10 * kMillisecond), Stop::Breakpoint) << hex32(target);
        EXPECT_EQ(hex32(board.cpu().banked_lr(psr::kAbt)), hex32(target + 4)) << "LR_abt = the fetch + 4";
    }
}

}  // namespace
}  // namespace tarvo::test
