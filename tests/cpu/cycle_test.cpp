// The cycles the core charges, against the ARM7TDMI's documented instruction timings (S, N and I
// cycles by class) and the S3C44B0X's memory system as the board's monitor sets it up: one
// instruction at a time, its cycles counted by the core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/arm7tdmi.h"

namespace tarvo {
namespace {

using u32 = std::uint32_t;

// The regions the cases run in: internal SRAM answers every access in one cycle, so there each
// instruction costs its count of S, N and I cycles.
constexpr u32 kSram = 0x10000000;
constexpr u32 kSdram = 0x0c000000;
constexpr u32 kBank1 = 0x02000000;  // a ROM/SRAM bank at BANKCON1's timing
constexpr u32 kRom = 0x00000000;
constexpr u32 kRegisters = 0x01c00000;  // served by the bus

// Nothing off the page table but device words, which read as zero.
class QuietBus : public CoreBus {
public:
    std::optional<u32> load(u32, unsigned) override { return 0; }
    bool store(u32, u32, unsigned) override { return true; }
    bool stop_before_access(u32, u32, bool) override { return false; }
    bool stop_at(u32) override { return false; }
    bool loop_head(u32) override { return false; }
    SwiClaim swi(u32, bool) override { return SwiClaim::Firmware; }
    void exception_entered(Exception, u32) override {}
    void no_code_at(u32) override {}
};

// The memory controller as the monitor leaves it: 16-bit banks, flash at Tacc = 14, SDRAM with
// CAS latency 2, Trcd = Trp = 2, 8 column bits, 8 MB banks.
MemorySettings monitor_settings() {
    MemorySettings m;
    m.bwscon = 0x11111110;
    m.bankcon = {0x700, 0x700, 0x700, 0x700, 0x700, 0x700, 0x18000, 0x18000};
    m.refresh = 0x80041b;
    m.banksize = 0x16;
    m.mrsrb6 = m.mrsrb7 = 0x20;
    m.syscfg = 0;
    return m;
}

class CycleTest : public ::testing::Test {
protected:
    CycleTest() {
        core.map(kSram, sram, true);
        core.map(kSdram, sdram, true);
        core.map(kBank1, bank1, true);
        core.map(kRom, rom, false);
        configure(monitor_settings());
        cpu.set_cpsr(psr::kSvc | psr::kMasks);
    }
    void configure(const MemorySettings &m) { core.timing().configure(TimingMode::Board, m); }
    void put(u32 address, u32 word) {
        std::vector<std::uint8_t> &memory = address >= kSram ? sram : address >= kSdram ? sdram : bank1;
        u32 base = address >= kSram ? kSram : address >= kSdram ? kSdram : kBank1;
        std::memcpy(&memory[address - base], &word, 4);
    }
    void put16(u32 address, std::uint16_t half) {
        std::vector<std::uint8_t> &memory = address >= kSram ? sram : sdram;
        std::memcpy(&memory[address - (address >= kSram ? kSram : kSdram)], &half, 2);
    }
    // The cycles of the instruction at the PC.
    std::uint64_t step() {
        std::uint64_t before = core.cycles();
        core.run(1);
        return core.cycles() - before;
    }

    std::vector<std::uint8_t> sram = std::vector<std::uint8_t>(8 * 1024);
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(64 * 1024);
    std::vector<std::uint8_t> bank1 = std::vector<std::uint8_t>(4 * 1024);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(4 * 1024);
    Cpu cpu;
    QuietBus bus;
    Arm7tdmi core{cpu, bus};
};

// ARM state at zero wait states: one case per class, r1 pointing at data in SRAM, r2 the
// multiplier operand (Rs) where the class has one.
TEST_F(CycleTest, ArmInstructionsTakeTheirDocumentedCyclesAtZeroWaitStates) {
    constexpr u32 kCode = kSram, kData = kSram + 0x1000;
    struct Case {
        const char *what;
        u32 insn;
        u32 rs;
        unsigned cycles;
    } cases[] = {
        {"MOV r0, r1 (1S)", 0xe1a00001, 0, 1},
        {"ADD r0, r1, r2, LSL r3 (1S+1I)", 0xe0810312, 0, 2},
        {"MOV pc, r1 (2S+1N)", 0xe1a0f001, 0, 3},
        {"MOVNE r0, r1 failing (1S)", 0x11a00001, 0, 1},
        {"MRS r0, CPSR (1S)", 0xe10f0000, 0, 1},
        {"LDR r0, [r1] (1S+1N+1I)", 0xe5910000, 0, 3},
        {"LDR pc, [r1] (2S+2N+1I)", 0xe591f000, 0, 5},
        {"STR r0, [r1] (2N)", 0xe5810000, 0, 2},
        {"STRB r0, [r1] (2N)", 0xe5c10000, 0, 2},
        {"LDRH r0, [r1] (1S+1N+1I)", 0xe1d100b0, 0, 3},
        {"LDMIA r1, {r2-r9} (8S+1N+1I)", 0xe89103fc, 0, 10},
        {"LDMIA r1, {r2-r9, pc} ((n+1)S+2N+1I, n = 9)", 0xe89183fc, 0, 13},
        {"STMIA r1, {r2-r8} ((n-1)S+2N, n = 7)", 0xe88101fc, 0, 8},
        {"SWP r0, r3, [r1] (1S+2N+1I)", 0xe1010093, 0, 4},
        {"B .+8 (2S+1N)", 0xea000000, 0, 3},
        {"BL .+8 (2S+1N)", 0xeb000000, 0, 3},
        {"MUL r0, r3, r2, Rs = 0xff (1S+1I)", 0xe0000293, 0xff, 2},
        {"MUL, Rs = 0x100 (1S+2I)", 0xe0000293, 0x100, 3},
        {"MUL, Rs = 0xffffff00 (1S+1I: all ones above)", 0xe0000293, 0xffffff00, 2},
        {"MUL, Rs = 0x12345678 (1S+4I)", 0xe0000293, 0x12345678, 5},
        {"MLA r0, r3, r2, r4, Rs = 0xff (1S+2I)", 0xe0204293, 0xff, 3},
        {"UMULL r0, r4, r3, r2, Rs = 0xffffff00 (1S+5I: unsigned)", 0xe0840293, 0xffffff00, 6},
        {"SMULL r0, r4, r3, r2, Rs = 0xffffff00 (1S+2I)", 0xe0c40293, 0xffffff00, 3},
        {"UMLAL r0, r4, r3, r2, Rs = 0xff (1S+3I)", 0xe0a40293, 0xff, 4},
    };
    for (const Case &c : cases) {
        put(kCode, c.insn);
        for (u32 k = 0; k < 16; ++k)
            put(kData + 4 * k, kCode + 0x100);  // a loaded PC's target
        cpu.set_pc(kCode);
        cpu.set_r(1, c.insn == 0xe1a0f001 ? kCode + 0x100 : kData);
        cpu.set_r(2, c.rs);
        cpu.set_r(3, 0);
        cpu.set_cpsr(psr::kZ | psr::kSvc | psr::kMasks);  // NE fails
        EXPECT_EQ(step(), c.cycles) << c.what;
    }
}

TEST_F(CycleTest, ThumbInstructionsTakeTheirDocumentedCyclesAtZeroWaitStates) {
    constexpr u32 kCode = kSram, kData = kSram + 0x1000;
    struct Case {
        const char *what;
        std::uint16_t insn;
        unsigned cycles;
    } cases[] = {
        {"ADDS r0, #1 (1S)", 0x3001, 1},
        {"LSLS r0, r1 (1S+1I)", 0x4088, 2},
        {"LDR r0, [r1] (1S+1N+1I)", 0x6808, 3},
        {"STR r0, [r1] (2N)", 0x6008, 2},
        {"PUSH {r0-r3} ((n-1)S+2N)", 0xb40f, 5},
        {"POP {r0-r3} (nS+1N+1I)", 0xbc0f, 6},
        {"POP {r0, pc} ((n+1)S+2N+1I)", 0xbd01, 6},
        {"B . (2S+1N)", 0xe7fe, 3},
        {"BEQ . not taken (1S)", 0xd0fe, 1},
        {"BL, first half (1S)", 0xf000, 1},
        {"MULS r0, r1, r0 = 0x100 (1S+2I)", 0x4348, 3},
    };
    for (const Case &c : cases) {
        put16(kCode, c.insn);
        for (u32 k = 0; k < 16; ++k)
            put(kData + 4 * k, kCode + 0x101);            // a popped PC's target
        cpu.set_cpsr(psr::kSvc | psr::kMasks | psr::kT);  // Z clear
        cpu.set_pc(kCode);
        cpu.set_r(0, 0x100);
        cpu.set_r(1, kData);
        cpu.set_r(13, kData);
        EXPECT_EQ(step(), c.cycles) << c.what;
    }
}

// The same classes where the board keeps its code and data: each access costs its bank's
// transfers, a word on a 16-bit bus two of them.
TEST_F(CycleTest, AccessesCostTheirBanksWaitStatesAndWidth) {
    struct Case {
        const char *what;
        u32 code, insn, data;
        unsigned first, again;  // the first run (SDRAM rows closed) and the next
    } cases[] = {
        // An ARM fetch from SDRAM: two sequential halfwords.
        {"MOV from SDRAM", kSdram, 0xe1a00001, 0, 2, 2},
        // Data in SDRAM: CAS latency 2 + 1, the second halfword 1; a closed row costs Trcd = 2.
        {"LDR from SDRAM to SDRAM", kSdram, 0xe5910000, kSdram + 0x8000, 2 + 6 + 1, 2 + 4 + 1},
        // A write needs no CAS latency; the next fetch is non-sequential (CL + 1 - 1 more).
        {"STR from SDRAM to SDRAM", kSdram, 0xe5810000, kSdram + 0x8000, 2 + 4 + 2, 2 + 2 + 2},
        // The flash at Tacc = 14: an ARM fetch 28 cycles; B refetches twice more.
        {"MOV from the flash", kRom, 0xe1a00001, 0, 28, 28},
        {"B . in the flash", kRom, 0xeafffffe, 0, 84, 84},
        // The chip's registers: 2 cycles an access.
        {"LDR of a register, from SRAM", kSram, 0xe5910000, kRegisters, 4, 4},
        // Bank 1 at the monitor's BANKCON1: a 16-bit word, two 14-cycle transfers.
        {"LDR from bank 1, from SRAM", kSram, 0xe5910000, kBank1 + 0x100, 30, 30},
    };
    for (const Case &c : cases) {
        core.timing().clear();
        if (c.code == kRom)
            std::memcpy(&rom[0], &c.insn, 4);
        else
            put(c.code, c.insn);
        for (unsigned run = 0; run < 2; ++run) {
            cpu.set_cpsr(psr::kSvc | psr::kMasks);
            cpu.set_pc(c.code);
            cpu.set_r(1, c.data);
            EXPECT_EQ(step(), run == 0 ? c.first : c.again) << c.what << (run == 0 ? ", first" : ", again");
        }
    }
}

TEST_F(CycleTest, AnSdramRowMissPaysPrechargeAndActivate) {
    put(kSram, 0xe5910000);  // LDR r0, [r1]
    // Rows of 256 halfwords; the internal bank is the address's top two bits of 8 MB.
    const u32 same_row = kSdram + 0x100, other_row = kSdram + 0x2000;
    unsigned costs[3];
    u32 at[3] = {same_row, same_row + 4, other_row};
    for (unsigned k = 0; k < 3; ++k) {
        cpu.set_pc(kSram);
        cpu.set_r(1, at[k]);
        costs[k] = static_cast<unsigned>(step());
    }
    EXPECT_EQ(costs[0], 1 + (3 + 1 + 2) + 1u) << "closed row: + Trcd";
    EXPECT_EQ(costs[1], 1 + (3 + 1) + 1u) << "open row";
    EXPECT_EQ(costs[2], 1 + (3 + 1 + 4) + 1u) << "another row of the bank: + Trp + Trcd";
}

TEST_F(CycleTest, FirmwareSettingsChangeTheCost) {
    put(kSram, 0xe5910000);  // LDR r0, [r1] from bank 1
    auto cost = [&](u32 bwscon, u32 bankcon1) {
        MemorySettings m = monitor_settings();
        m.bwscon = bwscon;
        m.bankcon[1] = bankcon1;
        configure(m);
        cpu.set_pc(kSram);
        cpu.set_r(1, kBank1);
        return step();
    };
    EXPECT_EQ(cost(0x11111110, 0x0700), 1 + 28 + 1u) << "16 bits, Tacc = 14";
    EXPECT_EQ(cost(0x11111120, 0x0700), 1 + 14 + 1u) << "32 bits: one transfer";
    EXPECT_EQ(cost(0x11111100, 0x0700), 1 + 56 + 1u) << "8 bits: four transfers";
    EXPECT_EQ(cost(0x11111110, 0x0000), 1 + 2 + 1u) << "Tacc = 1";
    EXPECT_EQ(cost(0x11111110, 0x7ff0), 1 + 2 * (4 + 4 + 14 + 4 + 4) + 1u) << "every set-up and hold at 4";
    EXPECT_EQ(cost(0x11111110, 0x070d), 1 + 14 + 6 + 1u) << "page mode: the second halfword at Tacp = 6";
}

// With the 8 KB cache on, a loop's first pass fills its line from SDRAM and the next passes hit.
TEST_F(CycleTest, TheCacheFillsALineOnceAndThenHitsInOneCycle) {
    put(kSdram + 0x100, 0xeafffffe);  // B .
    MemorySettings m = monitor_settings();
    m.syscfg = 0x6;  // 8 KB cache
    configure(m);
    cpu.set_pc(kSdram + 0x100);
    // The fetch misses: a word opening the row (3 + 1 + 2), three sequential words (2 each);
    // the refill hits the line twice.
    EXPECT_EQ(step(), 6 + 3 * 2 + 2u) << "first pass";
    EXPECT_EQ(step(), 3u) << "later passes: 1 cycle for each of 2S + 1N";
    m.ncachbe0 = (0x0c001u << 16) | 0x0c000u;  // the loop's 4 KB not cacheable
    configure(m);
    EXPECT_EQ(step(), 2 + 4 + 2u) << "NCACHBE0: every fetch from SDRAM";
}

// With the write buffer on, stores to a slow bank retire in one cycle until its four entries are
// full; then each waits for the oldest to reach memory (28 cycles a word on bank 1).
TEST_F(CycleTest, TheWriteBufferLetsFourStoresGoOn) {
    for (unsigned k = 0; k < 8; ++k)
        put(kSram + 4 * k, 0xe5810000 | 4 * k);  // STR r0, [r1, #4k]
    MemorySettings m = monitor_settings();
    m.syscfg = 0x8;  // write buffer on, cache off
    configure(m);
    cpu.set_pc(kSram);
    cpu.set_r(1, kBank1);
    std::vector<unsigned> costs;
    for (unsigned k = 0; k < 8; ++k)
        costs.push_back(static_cast<unsigned>(step()));
    // Each store: its fetch (1) and the write (1); the fifth waits 20 cycles for the first entry
    // (done at cycle 29), each later one a whole word of the bank (28) for the next.
    EXPECT_EQ(costs, (std::vector<unsigned>{2, 2, 2, 2, 22, 28, 28, 28}));
    m.syscfg = 0;
    configure(m);
    cpu.set_pc(kSram);
    EXPECT_EQ(step(), 1 + 28u) << "without it the store waits for the bank";
}

TEST_F(CycleTest, TheFixedTimingCostsFourCyclesWhateverTheInstruction) {
    core.timing().configure(TimingMode::Fixed, monitor_settings());
    const u32 code[] = {0xe5910000, 0xe0000293, 0xe89103fc, 0xea000000};  // LDR, MUL, LDM, B
    for (u32 insn : code) {
        put(kSdram, insn);
        cpu.set_pc(kSdram);
        cpu.set_r(1, kSdram + 0x100);
        cpu.set_r(2, 0x12345678);
        EXPECT_EQ(step(), 4u) << std::hex << insn;
    }
}

}  // namespace
}  // namespace tarvo
