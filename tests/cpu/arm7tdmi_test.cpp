// The ARM7TDMI core on directed cases: the corners of ARMv4T as the ARM7TDMI implements them
// (the ones Unicorn models otherwise are named for the difference), exceptions and aborts, and
// what the core does for its board: the bus, marks, watched pages, stops and budgets.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cpu/arm7tdmi.h"

namespace tarvo {
namespace {

using u32 = std::uint32_t;

// A register or memory value, printed in hex by gtest.
struct Hex {
    // Comparing two Hex values through the defaulted operator== compares the numbers; the wrapper
    // exists so that a failed EXPECT_EQ shows 0x00001008 rather than 4104.
    u32 value;
    bool operator==(const Hex &) const = default;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as Hex.
void PrintTo(Hex h, std::ostream *os) {
    // The text needs 11 bytes: "0x", eight digits and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", h.value);
    *os << text;
}

// The exception vectors, kCode and kData all lie inside this RAM, so an exception taken in a case
// lands on words the case can write.
constexpr u32 kRamSize = 0x10000;    // RAM at 0
constexpr u32 kRom = 0x20000;        // 4 KB of ROM
constexpr u32 kDevice = 0x1c00000;   // 4 KB of device words, served by the bus
// TestBus answers std::nullopt or false here, and the core turns that answer into a data abort.
constexpr u32 kNothing = 0x3000000;  // no memory, no device: accesses abort

constexpr u32 kCode = 0x1000;  // where the cases put their code
constexpr u32 kData = 0x8000;  // and their data

// The bus: device words, a record of every call, and the answers a case chooses.
class TestBus : public CoreBus {
public:
    // One call as the bus saw it. pc and executed are sampled while the call is in progress, so
    // they show what the core exposes in the middle of an instruction. value stays 0 for loads.
    struct Access {
        u32 address, size;
        bool write;
        u32 value, pc;
        std::uint64_t executed;
    };

    std::vector<std::uint8_t> device = std::vector<std::uint8_t>(0x1000);
    // The lookup clears the low two bits of the access address, so an entry has to be word aligned
    // to match. A byte access at kDevice + 6 aborts if kDevice + 4 is listed.
    std::set<u32> aborting;  // word addresses whose accesses abort
    // Accesses the core serves from its own map of RAM and ROM do not pass through here, so the
    // size of this list also tells which path an access took.
    std::vector<Access> accesses;
    std::vector<Access> asked;  // stop_before_access
    // The answer to each stop_before_access() call: true makes the core stop before the
    // instruction, false lets it go on.
    bool stop_watch = false;
    std::set<u32> marks_stopping;
    std::vector<u32> marks_asked;
    bool stop_loop = false;
    std::vector<u32> loop_heads;
    SwiClaim claim = SwiClaim::Firmware;
    std::vector<u32> swis;
    std::vector<std::pair<Exception, u32>> entered;
    std::vector<u32> no_code;
    bool exit_on_access = false;
    Arm7tdmi *core = nullptr;
    Cpu *cpu = nullptr;
    // Points at the fixture's RAM; load() and store() dereference it without a check, so it must
    // be set before the core runs.
    std::vector<std::uint8_t> *ram = nullptr;  // served here while its pages are watched

    // Answers with the bytes zero-extended in the low end of the word; an empty result means the
    // access aborts. Rotation and sign extension are left to the core.
    std::optional<u32> load(u32 address, unsigned size) override {
        record(address, size, false, 0);
        // Tested before any memory, so that even a RAM word can abort once its page is routed
        // through the bus. The call has been recorded by then, so aborted accesses are counted
        // too.
        if (aborting.count(address & ~3u))
            return std::nullopt;
        if (address < ram->size()) {
            u32 value = 0;
            std::memcpy(&value, &(*ram)[address], size);
            return value;
        }
        // The subtraction is unsigned: an address below kDevice wraps to a huge number and fails
        // the comparison, so one test covers both ends of the range.
        if (address - kDevice < device.size()) {
            u32 value = 0;
            std::memcpy(&value, &device[address - kDevice], size);
            return value;
        }
        if (address - kRom < 0x1000)
            return 0;
        return std::nullopt;
    }
    // Returning false means the write aborts. As in load(), the call is recorded first and the
    // abort list is consulted before memory, so an aborted write leaves memory unchanged.
    bool store(u32 address, u32 value, unsigned size) override {
        record(address, size, true, value);
        if (aborting.count(address & ~3u))
            return false;
        if (address < ram->size()) {
            std::memcpy(&(*ram)[address], &value, size);
            return true;
        }
        if (address - kDevice < device.size()) {
            std::memcpy(&device[address - kDevice], &value, size);
            return true;
        }
        return address - kRom < 0x1000;  // ROM ignores writes
    }
    // The question goes into asked and not into accesses, which lets a case tell being asked about
    // an access from the access being made.
    bool stop_before_access(u32 address, u32 size, bool write) override {
        asked.push_back({address, size, write, 0, cpu->pc(), core->executed()});
        return stop_watch;
    }
    bool stop_at(u32 address) override {
        marks_asked.push_back(address);
        return marks_stopping.count(address) > 0;
    }
    bool loop_head(u32 target) override {
        loop_heads.push_back(target);
        return stop_loop;
    }
    SwiClaim swi(u32 address, bool) override {
        swis.push_back(address);
        return claim;
    }
    void exception_entered(Exception e, u32 at) override { entered.push_back({e, at}); }
    void no_code_at(u32 address) override { no_code.push_back(address); }

private:
    // Must run before the access is answered, so that pc and executed() belong to the instruction
    // in progress. With exit_on_access set, the exit request also arrives while that instruction
    // is unfinished.
    void record(u32 address, u32 size, bool write, u32 value) {
        accesses.push_back({address, size, write, value, cpu->pc(), core->executed()});
        if (exit_on_access)
            core->request_exit();
    }
};

// Each case gets a fresh core with writable RAM at 0, read-only ROM at kRom and a TestBus for the
// rest. A case writes code with arm() or thumb(), sets registers, then calls run_from();
// core.run() instead continues from the present PC, mode and state.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        core.map(0, ram, true);
        // Mapped as not writable: reads come straight from the vector, while writes are handed to
        // the bus.
        core.map(kRom, rom, false);
        bus.core = &core;
        bus.cpu = &cpu;
        bus.ram = &ram;
        // Supervisor mode with IRQ and FIQ masked, ARM state and all flags clear. Cases that
        // depend on a failing EQ condition or on unmasking an interrupt start from this.
        cpu.set_cpsr(psr::kSvc | psr::kI | psr::kF);
    }

    // Writes straight into the host's vector without telling the core, one word per instruction.
    // Cases that replace code at the same address rely on the core noticing the change.
    void arm(u32 at, std::initializer_list<u32> code) {
        for (u32 insn : code)
            put(at, insn), at += 4;
    }
    void thumb(u32 at, std::initializer_list<std::uint16_t> code) {
        for (std::uint16_t insn : code)
            std::memcpy(&ram[at], &insn, 2), at += 2;
    }
    void put(u32 at, u32 value) { std::memcpy(&ram[at], &value, 4); }
    u32 word(u32 at) const {
        u32 value;
        std::memcpy(&value, &ram[at], 4);
        return value;
    }

    // Runs `count` instructions from `pc`, in ARM state or (with `in_thumb`) Thumb state.
    Arm7tdmi::Run run_from(u32 pc, std::uint64_t count = 1, bool in_thumb = false) {
        // Only the T bit changes here. Mode, masks and flags stay as the case set them or as an
        // earlier run left them, so a loop whose previous case took an exception has to set the
        // mode again.
        cpu.set_cpsr(in_thumb ? cpu.cpsr() | psr::kT : cpu.cpsr() & ~psr::kT);
        cpu.set_pc(pc);
        return core.run(count);
    }
    // r13 and r14 are banked by mode, so a set_r() after this call reaches the new mode's
    // registers, not those of the mode just left.
    void set_mode(u32 mode) { cpu.set_cpsr(psr::with_mode(cpu.cpsr(), mode)); }
    // Replaces all four flags instead of adding to them; set_flags(0) clears N, Z, C and V.
    void set_flags(u32 flags) { cpu.set_cpsr((cpu.cpsr() & ~psr::kFlags) | flags); }

    Hex r(unsigned n) const { return {cpu.r(n)}; }
    Hex pc() const { return {cpu.pc()}; }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x1000);
    Cpu cpu;
    TestBus bus;
    // Declared last because it holds on to cpu and bus, which must be constructed before it and
    // destroyed after it.
    Arm7tdmi core{cpu, bus};
};

// ---------------------------------------------------------------------------------------------
// Reading the PC

TEST_F(CoreTest, ReadsThePcEightOnInArmAndFourOnWordAlignedInThumb) {
    // The third case is the one that needs the alignment: at 0x1002 the Thumb PC reads as 0x1006,
    // and this form of ADD clears its bit 1, giving 0x1004. At 0x1000 aligned and unaligned
    // readings agree.
    struct Case {
        u32 address;
        bool thumb;
        u32 want;
    } cases[] = {{0x1000, false, 0x1008}, {0x1000, true, 0x1004}, {0x1002, true, 0x1004}};
    for (const Case &c : cases) {
        if (c.thumb)
            thumb(c.address, {0xa000});  // ADD R0, PC, #0
        else
            arm(c.address, {0xe28f0000});  // ADD R0, PC, #0
        run_from(c.address, 1, c.thumb);
        EXPECT_EQ(r(0), Hex{c.want}) << "r0 after ADD R0, PC, #0 at " << c.address << (c.thumb ? " (Thumb)" : "");
    }
}

TEST_F(CoreTest, RegisterShiftReadsThePcTwelveOnWhereUnicornReadsEight) {
    // With R1 = 0 the shift leaves its operand alone, so R0 is the PC read twice and summed. The
    // ADD is at 0x1004, each read gives 0x1010, and R0 becomes 0x2020. The shift amount has to
    // come from a register, since that form is what costs the extra cycle.
    arm(kCode, {0xe3a01000, 0xe08f011f});  // MOV R1, #0; ADD R0, PC, PC, LSL R1
    run_from(kCode, 2);
    EXPECT_EQ(r(0), Hex{2 * (kCode + 4 + 12)}) << "r0 after ADD R0, PC, PC, LSL R1";
}

TEST_F(CoreTest, StoresOfThePcStoreTwelveOnWhereUnicornStoresEight) {
    struct Case {
        const char *name;
        u32 insn;
    } cases[] = {{"STR PC, [R2]", 0xe582f000}, {"STMIA R2, {PC}", 0xe8828000}};
    // Both forms store 0x100c for an instruction at 0x1000, although the PC reads as 0x1008 when
    // it is an ordinary operand.
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(2, kData);
        run_from(kCode);
        EXPECT_EQ(Hex{word(kData)}, Hex{kCode + 12}) << "word stored by " << c.name << " at " << kCode;
    }
}

TEST_F(CoreTest, ShifterFollowsTheAmountRules) {
    // The amount is the low byte of R2, so 256 counts as 0 and leaves both the value and C alone,
    // while 32 and above are real amounts. LSL by 32 gives 0 with C from bit 0, and LSL by 33
    // gives 0 with C clear. ROR takes the amount modulo 32: 36 rotates 0x18 by 4 to 0x80000001,
    // with C from bit 31. In the immediate forms an encoded 0 means 32 for LSR and ASR, and RRX
    // for ROR.
    struct Case {
        const char *name;
        u32 insn, r1, r2;
        bool carry_in;
        u32 result;
        bool carry;
    } cases[] = {
        {"MOVS R0, R1, LSL R2 (32)", 0xe1b00211, 1, 32, false, 0, true},
        {"MOVS R0, R1, LSL R2 (33)", 0xe1b00211, 1, 33, true, 0, false},
        {"MOVS R0, R1, LSL R2 (256: low byte 0)", 0xe1b00211, 1, 256, true, 1, true},
        {"MOVS R0, R1, LSL R2 (256, C clear)", 0xe1b00211, 1, 256, false, 1, false},
        {"MOVS R0, R1, LSR R2 (32)", 0xe1b00231, 0x80000000, 32, false, 0, true},
        {"MOVS R0, R1, LSR R2 (40)", 0xe1b00231, 0x80000000, 40, true, 0, false},
        {"MOVS R0, R1, ASR R2 (40)", 0xe1b00251, 0x80000000, 40, false, 0xffffffff, true},
        {"MOVS R0, R1, ROR R2 (32)", 0xe1b00271, 0x80000001, 32, false, 0x80000001, true},
        {"MOVS R0, R1, ROR R2 (36)", 0xe1b00271, 0x00000018, 36, false, 0x80000001, true},
        {"MOVS R0, R1, LSR #32", 0xe1b00021, 0x80000000, 0, false, 0, true},
        {"MOVS R0, R1, ASR #32", 0xe1b00041, 0x40000000, 0, true, 0, false},
        {"MOVS R0, R1, RRX", 0xe1b00061, 0x00000003, 0, true, 0x80000001, true},
        {"MOVS R0, R1 (LSL #0)", 0xe1b00001, 0x00000003, 0, true, 3, true},
    };
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(1, c.r1);
        cpu.set_r(2, c.r2);
        // Where a shift by a nonzero amount sets C, the starting C is the opposite of the wanted
        // one, so a core that left C alone would fail. RRX is the exception: it needs C set,
        // because the old C becomes bit 31 of the result.
        set_flags(c.carry_in ? psr::kC : 0);
        run_from(kCode);
        EXPECT_EQ(r(0), Hex{c.result}) << "r0 after " << c.name << " of " << c.r1;
        EXPECT_EQ(bool(cpu.cpsr() & psr::kC), c.carry) << "C after " << c.name << " of " << c.r1;
    }
}

// ---------------------------------------------------------------------------------------------
// Single loads and stores

TEST_F(CoreTest, UnalignedWordLoadRotatesWhereUnicornDoesNot) {
    // The bytes in memory are 11 22 33 44. A load from kData + 1 fetches the whole aligned word
    // and rotates it right by 8, which puts the addressed byte 0x22 lowest: 0x11443322.
    put(kData, 0x44332211);
    struct Case {
        u32 address, want;
    } cases[] = {{kData + 1, 0x11443322}, {kData + 2, 0x22114433}, {kData + 3, 0x33221144}};
    for (const Case &c : cases) {
        arm(kCode, {0xe5910000});  // LDR R0, [R1]
        cpu.set_r(1, c.address);
        run_from(kCode);
        EXPECT_EQ(r(0), Hex{c.want}) << "r0 after LDR R0, [R1] with R1 = " << c.address;
    }
}

TEST_F(CoreTest, UnalignedStoresDropTheLowAddressBitsWhereUnicornDoesNot) {
    arm(kCode, {0xe5810000, 0xe1c100b0});  // STR R0, [R1]; STRH R0, [R1]
    cpu.set_r(0, 0xaabbccdd);
    cpu.set_r(1, kData + 2);
    // One instruction only: the STRH that follows has its own run below, with another address.
    run_from(kCode);
    EXPECT_EQ(Hex{word(kData)}, Hex{0xaabbccdd}) << "word at " << kData << " after STR R0, [R1] with R1 = word + 2";
    put(kData + 4, 0);
    // 0x8005 drops to 0x8004, so the halfword 0xccdd lands in the low half of the word and the
    // upper half keeps its zero.
    cpu.set_r(1, kData + 5);
    run_from(kCode + 4);
    EXPECT_EQ(Hex{word(kData + 4)}, Hex{0xccdd})
        << "word at " << kData + 4 << " after STRH R0, [R1] with R1 = word + 1";
}

TEST_F(CoreTest, OddHalfwordLoadsRotateOrReadTheByteWhereUnicornReadsUnaligned) {
    // From the odd address LDRH reads the aligned halfword 0xbbaa and rotates the 32-bit value
    // right by 8, giving 0xaa0000bb. LDRSH instead reads the single byte 0xbb at that address and
    // extends its sign.
    put(kData, 0x0000bbaa);
    struct Case {
        const char *name;
        u32 insn, want;
    } cases[] = {{"LDRH R0, [R1]", 0xe1d100b0, 0xaa0000bb}, {"LDRSH R0, [R1]", 0xe1d100f0, 0xffffffbb}};
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(1, kData + 1);
        run_from(kCode);
        EXPECT_EQ(r(0), Hex{c.want}) << "r0 after " << c.name << " with R1 = " << kData + 1;
    }
}

TEST_F(CoreTest, SwapExchangesRegisterAndMemory) {
    // The second case has one register as both source and destination. Its old value 0xbeef must
    // reach memory, so the core has to take the source before it overwrites the destination.
    struct Case {
        const char *name;
        u32 insn;
        u32 want_r0, want_memory;
    } cases[] = {{"SWP R0, R1, [R2]", 0xe1020091, 0x12345678, 0xcafe},
                 {"SWP R0, R0, [R2]", 0xe1020090, 0x12345678, 0xbeef}};
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        // The swap changes both memory and R0, so each case sets them up afresh.
        put(kData, 0x12345678);
        cpu.set_r(0, 0xbeef);
        cpu.set_r(1, 0xcafe);
        cpu.set_r(2, kData);
        run_from(kCode);
        EXPECT_EQ(r(0), Hex{c.want_r0}) << "r0 after " << c.name;
        EXPECT_EQ(Hex{word(kData)}, Hex{c.want_memory}) << "memory after " << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// LDM and STM

TEST_F(CoreTest, StoreMultipleStoresTheOriginalBaseOnlyWhenItIsTheFirstRegister) {
    // With R0 as base it is the first register stored, so memory gets the original 0x8000. With R1
    // as base, R0 goes first to 0x8000, and R1 follows at 0x8004 with its written-back value
    // 0x8008.
    struct Case {
        const char *name;
        u32 insn;
        unsigned base;
        u32 at, want;
    } cases[] = {
        {"STMIA R0!, {R0, R1}", 0xe8a00003, 0, kData, kData},
        {"STMIA R1!, {R0, R1} (Unicorn stores the original)", 0xe8a10003, 1, kData + 4, kData + 8},
    };
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(0, 0);
        cpu.set_r(1, 0);
        // Comes after the two clears because the base is itself R0 or R1.
        cpu.set_r(c.base, kData);
        run_from(kCode);
        EXPECT_EQ(Hex{word(c.at)}, Hex{c.want}) << "base stored at " << c.at << " by " << c.name;
        EXPECT_EQ(r(c.base), Hex{kData + 8}) << "base after " << c.name;
    }
}

TEST_F(CoreTest, LoadMultipleWithTheBaseInTheListKeepsTheLoadedValue) {
    // The write-back would leave 0x8008 in R0; the word loaded for R0 has to win, so the base must
    // be updated before the loaded value is placed.
    arm(kCode, {0xe8b00003});  // LDMIA R0!, {R0, R1}
    put(kData, 0x1234);
    cpu.set_r(0, kData);
    run_from(kCode);
    EXPECT_EQ(r(0), Hex{0x1234}) << "r0 after LDMIA R0!, {R0, R1}";
}

TEST_F(CoreTest, EmptyRegisterListTransfersPcAndMovesBaseBy64WhereUnicornTraps) {
    // LDMIA R0!, {}: the PC from [R0].
    arm(kCode, {0xe8b00000});
    // The empty list loads only the PC, yet the base moves as if all sixteen registers had been
    // transferred: from 0x8000 to 0x8040.
    put(kData, 0x2000);
    cpu.set_r(0, kData);
    run_from(kCode);
    EXPECT_EQ(pc(), Hex{0x2000}) << "pc after LDMIA R0!, {}";
    EXPECT_EQ(r(0), Hex{kData + 0x40}) << "r0 after LDMIA R0!, {}";
    // STMIA R0!, {} and STMDB R0!, {}: the PC + 12, where the lowest of sixteen would go.
    struct Case {
        // The PC is stored at the lowest of the sixteen word addresses. Counting down from 0x8000
        // that is 0x7fc0, which is also the base afterwards; counting up it is 0x8000 itself.
        const char *name;
        u32 insn, stored_at, base_after;
    } cases[] = {{"STMIA R0!, {}", 0xe8a00000, kData, kData + 0x40},
                 {"STMDB R0!, {}", 0xe9200000, kData - 0x40, kData - 0x40}};
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(0, kData);
        run_from(kCode);
        EXPECT_EQ(Hex{word(c.stored_at)}, Hex{kCode + 12}) << "word at " << c.stored_at << " after " << c.name;
        EXPECT_EQ(r(0), Hex{c.base_after}) << "r0 after " << c.name;
    }
}

TEST_F(CoreTest, DecrementBeforeStoresTheLowestRegisterLowest) {
    arm(kCode, {0xe920000e});  // STMDB R0!, {R1-R3}
    // The lowest register goes to the lowest address whatever the direction. From 0x8010 the three
    // words start at 0x8004, so R1 is at 0x8004, R2 at 0x8008 and R3 at 0x800c, and the base ends
    // at 0x8004.
    cpu.set_r(0, kData + 0x10);
    for (unsigned n = 1; n <= 3; ++n)
        cpu.set_r(n, 0x100 * n);
    run_from(kCode);
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(Hex{word(kData + 4 * n)}, Hex{0x100 * n})
            << "word at " << kData + 4 * n << " after STMDB R0!, {R1-R3}";
    EXPECT_EQ(r(0), Hex{kData + 4}) << "r0 after STMDB R0!, {R1-R3}";
}

TEST_F(CoreTest, CaretFormsUseTheUserBankOrReturnFromTheException) {
    // The user and IRQ banks get different values, so the word stored shows which bank it came
    // from. R0 is shared by both modes and can be set in either.
    set_mode(psr::kUsr);
    cpu.set_r(13, 0x5d);
    cpu.set_r(14, 0x5e);
    set_mode(psr::kIrq);
    cpu.set_r(13, kData + 0x100);
    cpu.set_r(14, 0x1e);
    cpu.set_r(0, kData);
    arm(kCode, {0xe8c06000});  // STMIA R0, {R13, R14}^
    run_from(kCode);
    EXPECT_EQ(Hex{word(kData)}, Hex{0x5d}) << "r13_usr stored by STMIA R0, {R13, R14}^ in IRQ mode";
    EXPECT_EQ(Hex{word(kData + 4)}, Hex{0x5e}) << "r14_usr stored by STMIA R0, {R13, R14}^ in IRQ mode";

    // LDMFD SP!, {R0, PC}^ returns to the mode and state in SPSR_irq.
    put(kData + 0x100, 0x77);
    // Bit 0 is set because the return is to Thumb state; it must not survive in the PC, which ends
    // as 0x3000.
    put(kData + 0x104, 0x3001);
    // Written while in IRQ mode, so this is SPSR_irq, the one the ^ form with the PC in its list
    // copies into the CPSR.
    cpu.set_spsr(psr::kUsr | psr::kT | psr::kC);
    arm(kCode, {0xe8fd8001});
    run_from(kCode);
    EXPECT_EQ(Hex{cpu.cpsr()}, Hex{psr::kUsr | psr::kT | psr::kC}) << "cpsr after LDMFD SP!, {R0, PC}^";
    EXPECT_EQ(pc(), Hex{0x3000}) << "pc after LDMFD SP!, {R0, PC}^ to Thumb state";
    EXPECT_EQ(r(0), Hex{0x77}) << "r0 after LDMFD SP!, {R0, PC}^";
    // Read by mode, because the CPU is in user mode now and r(13) would show the user's stack
    // pointer. The write-back has to go to r13_irq although the same instruction leaves IRQ mode.
    EXPECT_EQ(Hex{cpu.banked_sp(psr::kIrq)}, Hex{kData + 0x108}) << "r13_irq after LDMFD SP!, {R0, PC}^";
}

TEST_F(CoreTest, UserBankFormsInSystemModeUseItsOwnRegistersWhereUnicornMissesThem) {
    // System mode shares r13 and r14 with user mode, so the user-bank form has to change the
    // registers this mode sees, not some separate copy.
    set_mode(psr::kSys);
    cpu.set_r(0, kData);
    put(kData, 0x1234);
    put(kData + 4, 0x5678);
    arm(kCode, {0xe8d06000});  // LDMIA R0, {R13, R14}^
    run_from(kCode);
    EXPECT_EQ(r(13), Hex{0x1234}) << "r13 after LDMIA R0, {R13, R14}^ in system mode";
    EXPECT_EQ(r(14), Hex{0x5678}) << "r14 after LDMIA R0, {R13, R14}^ in system mode";
}

// ---------------------------------------------------------------------------------------------
// Multiplies

TEST_F(CoreTest, MultiplyLeavesCarryAndOverflowAsArmv4Does) {
    // 0x80000000 * 2 overflows to a low word of 0, which sets Z. 0xffffffff squared is
    // 0xfffffffe00000001 unsigned, with N taken from bit 63. Taken as signed, the same operands
    // are -1 * -1 = 1, so the high word is 0.
    struct Case {
        const char *name;
        u32 insn, a, b;
        u32 lo, hi, flags;  // N and Z; C and V as set before
    } cases[] = {
        {"MULS R0, R1, R2", 0xe0100291, 0x80000000, 2, 0, 0, psr::kZ},
        {"UMULLS R0, R1, R2, R3", 0xe0910392, 0xffffffff, 0xffffffff, 0x00000001, 0xfffffffe, psr::kN},
        {"SMULL R0, R1, R2, R3", 0xe0c10392, 0xffffffff, 0xffffffff, 1, 0, 0},
    };
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        // Bit 23 tells the long multiplies from MUL in these encodings.
        bool is_long = (c.insn & 0x00800000) != 0;
        // MUL takes its operands from R1 and R2, the long forms from R2 and R3. R1 receives their
        // high word, so it starts at 0 there.
        cpu.set_r(1, is_long ? 0 : c.a);
        cpu.set_r(2, is_long ? c.a : c.b);
        cpu.set_r(3, c.b);
        set_flags(psr::kC | psr::kV);
        run_from(kCode);
        EXPECT_EQ(r(0), Hex{c.lo}) << "r0 after " << c.name;
        if (is_long) {
            EXPECT_EQ(r(1), Hex{c.hi}) << "r1 after " << c.name;
        }
        // Bit 20 is the S bit. Without it all four flags stay as set above; with it N and Z come
        // from the result, and C and V are still expected set.
        u32 want = (c.insn & (1u << 20)) ? c.flags | psr::kC | psr::kV : psr::kC | psr::kV;
        EXPECT_EQ(Hex{cpu.cpsr() & psr::kFlags}, Hex{want}) << "flags after " << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Branches, state, Thumb

TEST_F(CoreTest, BxSelectsTheStateByBitZero) {
    arm(kCode, {0xe12fff10});  // BX R0
    cpu.set_r(0, 0x2001);
    run_from(kCode);
    EXPECT_TRUE(cpu.thumb()) << "Thumb state after BX R0 with R0 = 0x2001";
    EXPECT_EQ(pc(), Hex{0x2000}) << "pc after BX R0";
    // The opposite direction: bit 0 of the target is clear, so the branch goes back to ARM state.
    thumb(0x2000, {0x4700});  // BX R0
    cpu.set_r(0, 0x3000);
    run_from(0x2000, 1, true);
    EXPECT_FALSE(cpu.thumb()) << "Thumb state after Thumb BX R0 with R0 = 0x3000";
    EXPECT_EQ(pc(), Hex{0x3000}) << "pc after Thumb BX R0";
}

TEST_F(CoreTest, ThumbBlHalvesAreTwoInstructionsAnInterruptMayComeBetween) {
    u32 a = kCode;
    // The first half puts a + 4 plus its zero offset in LR. The second adds 0x7e * 2 = 0xfc, which
    // makes a + 0x100, and leaves the return address a + 4 in LR with bit 0 set.
    thumb(a, {0xf000, 0xf87e});  // BL a + 0x100
    arm(0x18, {0xe25ef004});     // the IRQ handler: SUBS PC, LR, #4
    run_from(a, 1, true);
    // The interrupt is taken at a + 2, with the half-built target in LR. IRQ mode has its own r14,
    // so that value survives the handler.
    cpu.enter(Exception::Irq, cpu.pc());
    Arm7tdmi::Run ran = core.run(2);  // the handler's return, then the second half
    EXPECT_EQ(ran.instructions, 2u);
    EXPECT_EQ(pc(), Hex{a + 0x100}) << "pc after the BL pair with an IRQ between its halves";
    EXPECT_EQ(r(14), Hex{(a + 4) | 1}) << "lr after the BL pair";
    EXPECT_TRUE(cpu.thumb());
}

TEST_F(CoreTest, LoneSecondHalfOfBlBranchesFromLrWhereUnicornGoesWrong) {
    // Nothing checks that a first half came before. The target is 0x3001 + 8 with bit 0 cleared,
    // 0x3008, and LR takes the address after this one halfword with bit 0 set.
    thumb(kCode, {0xf804});  // the second half alone: LR + 8
    cpu.set_r(14, 0x3001);
    run_from(kCode, 1, true);
    EXPECT_EQ(pc(), Hex{0x3008}) << "pc after a lone BL second half with LR = 0x3001";
    EXPECT_EQ(r(14), Hex{(kCode + 2) | 1}) << "lr after a lone BL second half";
    EXPECT_TRUE(cpu.thumb());
}

TEST_F(CoreTest, ThumbWritesOfThePcStayInThumbState) {
    // Each value written has bit 0 set and the PC must lose it. For the ADD, the PC reads as
    // 0x1004, the sum with 0x0ffb is 0x1fff, and the PC becomes 0x1ffe.
    struct Case {
        const char *name;
        std::uint16_t insn;
        u32 r0, want;
    } cases[] = {
        {"MOV PC, R0", 0x4687, 0x2001, 0x2000},
        {"ADD PC, R0", 0x4487, 0x0ffb, kCode + 4 + 0x0ffa},
        {"POP {PC}", 0xbd00, 0, 0x2000},
    };
    for (const Case &c : cases) {
        thumb(kCode, {c.insn});
        cpu.set_r(0, c.r0);
        cpu.set_r(13, kData);
        put(kData, 0x2001);
        run_from(kCode, 1, true);
        EXPECT_EQ(pc(), Hex{c.want}) << "pc after " << c.name;
        EXPECT_TRUE(cpu.thumb()) << "Thumb state after " << c.name;
    }
}

TEST_F(CoreTest, ThumbPcRelativeLoadReadsFromTheWordAlignedPc) {
    // The PC reads as 0x106 and is aligned down to 0x104, so the load is from 0x108. The word at
    // 0x104 is what a core would fetch if it counted from the instruction's own word at 0x100.
    thumb(0x102, {0x4801});  // LDR R0, [PC, #4]
    put(0x104, 0x11111111);
    put(0x108, 0x22222222);
    run_from(0x102, 1, true);
    EXPECT_EQ(r(0), Hex{0x22222222}) << "r0 after LDR R0, [PC, #4] at 0x102";
}

TEST_F(CoreTest, ThumbTrapsTheBlxSuffixConditionAlwaysAndLaterEncodings) {
    // For both exceptions in Thumb state the link is the address of the next halfword, kCode + 2.
    struct Case {
        const char *name;
        std::uint16_t insn;
        Exception e;
        u32 mode, vector;
    } cases[] = {
        {"0xe800 (BLX suffix)", 0xe800, Exception::Undefined, psr::kUnd, 0x04},
        {"0xde00 (B with condition 1110)", 0xde00, Exception::Undefined, psr::kUnd, 0x04},
        {"0xb100 (CBZ on later cores, which Unicorn runs)", 0xb100, Exception::Undefined, psr::kUnd, 0x04},
        {"0xbf00 (a hint on later cores, which Unicorn runs)", 0xbf00, Exception::Undefined, psr::kUnd, 0x04},
        {"0xdf00 (SWI)", 0xdf00, Exception::Swi, psr::kSvc, 0x08},
    };
    for (const Case &c : cases) {
        thumb(kCode, {c.insn});
        // The previous case left the CPU in an exception mode; starting from system mode makes the
        // change of mode visible each time.
        set_mode(psr::kSys);
        run_from(kCode, 1, true);
        EXPECT_EQ(Hex{psr::mode_of(cpu.cpsr())}, Hex{c.mode}) << "mode after " << c.name;
        EXPECT_EQ(pc(), Hex{c.vector}) << "pc after " << c.name;
        EXPECT_EQ(r(14), Hex{kCode + 2}) << "lr after " << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Exceptions and status registers

TEST_F(CoreTest, SwiEntersSupervisorModeWithTheReturnAddress) {
    struct Case {
        // The link is the address of the following instruction, so it depends on the instruction
        // size of the state that executed the SWI.
        bool thumb;
        u32 lr;
    } cases[] = {{false, kCode + 4}, {true, kCode + 2}};
    for (const Case &c : cases) {
        if (c.thumb)
            thumb(kCode, {0xdf00});
        else
            arm(kCode, {0xef000000});
        cpu.set_cpsr(psr::kUsr | psr::kF | psr::kZ);
        run_from(kCode, 1, c.thumb);
        // run_from() sets T for the Thumb case, so the saved status has to contain it, while the
        // new CPSR does not: exceptions are handled in ARM state.
        u32 old = psr::kUsr | psr::kF | psr::kZ | (c.thumb ? psr::kT : 0);
        EXPECT_EQ(Hex{cpu.cpsr()}, Hex{psr::kSvc | psr::kI | psr::kF | psr::kZ}) << "cpsr after SWI 0";
        EXPECT_EQ(Hex{cpu.spsr()}, Hex{old}) << "spsr_svc after SWI 0";
        EXPECT_EQ(r(14), Hex{c.lr}) << "lr_svc after SWI 0" << (c.thumb ? " in Thumb" : "");
        EXPECT_EQ(pc(), Hex{8u});
        ASSERT_FALSE(bus.entered.empty());
        EXPECT_EQ(bus.entered.back(), std::make_pair(Exception::Swi, kCode));
    }
}

TEST_F(CoreTest, IrqReturnResumesTheInterruptedInstructionInItsState) {
    // The S form with the PC as destination also copies SPSR_irq into the CPSR, which brings back
    // user mode and the T bit.
    arm(0x18, {0xe25ef004});  // SUBS PC, LR, #4
    for (bool in_thumb : {false, true}) {
        cpu.set_cpsr(psr::kUsr | (in_thumb ? psr::kT : 0));
        cpu.set_pc(kCode);
        // The address passed is that of the instruction yet to run. LR_irq gets that address + 4
        // in both states, so one handler return, LR - 4, serves ARM and Thumb alike.
        cpu.enter(Exception::Irq, kCode);
        EXPECT_EQ(r(14), Hex{kCode + 4}) << "lr_irq before the instruction at " << kCode;
        // Not run_from(), which would overwrite the vector address and the state that enter() has
        // just set.
        core.run(1);
        EXPECT_EQ(pc(), Hex{kCode}) << "pc after SUBS PC, LR, #4";
        EXPECT_EQ(cpu.thumb(), in_thumb) << "state after SUBS PC, LR, #4";
        EXPECT_EQ(Hex{psr::mode_of(cpu.cpsr())}, Hex{psr::kUsr});
    }
}

TEST_F(CoreTest, CoprocessorInstructionsTrapUnlessTheirConditionFails) {
    arm(kCode, {0xee010f10});  // MCR p15, 0, R0, c1, c0, 0 (Unicorn's TI925T has a cp15)
    run_from(kCode);
    EXPECT_EQ(pc(), Hex{4u}) << "pc after MCR p15";
    EXPECT_EQ(r(14), Hex{kCode + 4}) << "lr_und after MCR p15";
    // A failed condition is decided before the instruction is found to be undefined, so no trap is
    // taken and execution goes on at the next word.
    arm(kCode, {0x1e010f10});  // MCRNE with Z set
    // The trap above left the CPU in undefined mode.
    set_mode(psr::kSvc);
    set_flags(psr::kZ);
    run_from(kCode);
    EXPECT_EQ(pc(), Hex{kCode + 4}) << "pc after MCRNE p15 with Z set";
}

TEST_F(CoreTest, MsrInUserModeChangesOnlyTheFlags) {
    // 0xd3 asks for supervisor mode with IRQ and FIQ masked. User mode may not write the control
    // field, so the CPSR has to come through unchanged.
    arm(kCode, {0xe321f0d3, 0xe328f20f});  // MSR CPSR_c, #0xd3; MSR CPSR_f, #0xf0000000
    cpu.set_cpsr(psr::kUsr);
    run_from(kCode, 1);
    EXPECT_EQ(Hex{cpu.cpsr()}, Hex{psr::kUsr}) << "cpsr after MSR CPSR_c, #0xd3 in user mode";
    core.run(1);
    EXPECT_EQ(Hex{cpu.cpsr()}, Hex{psr::kUsr | psr::kFlags}) << "cpsr after MSR CPSR_f, #0xf0000000";
}

TEST_F(CoreTest, MsrNeverChangesTheStateBitButAnSpsrTakesIt) {
    // 0xf3 and 0x33 both contain T (0x20). Written to the CPSR it is dropped, since only a branch
    // or an exception return may change state; in the SPSR it is kept for the return that will use
    // it.
    arm(kCode, {0xe321f0f3, 0xe369f033});  // MSR CPSR_c, #0xf3; MSR SPSR_fc, #0x33
    run_from(kCode, 2);
    EXPECT_EQ(Hex{cpu.cpsr()}, Hex{psr::kSvc | psr::kI | psr::kF}) << "cpsr after MSR CPSR_c, #0xf3";
    EXPECT_EQ(Hex{cpu.spsr()}, Hex{0x33u}) << "spsr after MSR SPSR_fc, #0x33";
}

TEST_F(CoreTest, UnmaskingInterruptsEndsTheRunAfterTheInstruction) {
    // The fixture starts with IRQ masked. 0x53 keeps FIQ masked and supervisor mode but clears I,
    // so the run ends after one of its two instructions, leaving the MOV for later.
    arm(kCode, {0xe321f053, 0xe1a00000});  // MSR CPSR_c, #0x53 (IRQ unmasked); MOV R0, R0
    Arm7tdmi::Run ran = run_from(kCode, 2);
    EXPECT_EQ(ran.instructions, 1u);
    EXPECT_EQ(ran.stop, CoreStop::Exit) << "the caller takes a pending IRQ before the next instruction";
    EXPECT_EQ(pc(), Hex{kCode + 4});
}

TEST_F(CoreTest, MsrKeepsNoReservedBitsWhereUnicornKeepsSome) {
    // With all ones written to all four fields, what remains is the four flags and the low byte:
    // 0xf00000ff.
    arm(kCode, {0xe16ff000});  // MSR SPSR_fsxc, R0
    cpu.set_r(0, 0xffffffff);
    run_from(kCode);
    EXPECT_EQ(Hex{cpu.spsr()}, Hex{0xf00000ff}) << "spsr after MSR SPSR_fsxc, R0 with R0 = 0xffffffff";
}

TEST_F(CoreTest, ConditionNeverIsANopWhereUnicornTraps) {
    arm(kCode, {0xf0000000, 0xf3a00001});  // ANDNV R0, R0, R0; MOVNV R0, #1
    // 7 shows that the second instruction had no effect, as it would have put 1 in R0. Both still
    // count toward the budget.
    cpu.set_r(0, 7);
    Arm7tdmi::Run ran = run_from(kCode, 2);
    EXPECT_EQ(ran.instructions, 2u);
    EXPECT_EQ(pc(), Hex{kCode + 8}) << "pc after two NV instructions";
    EXPECT_EQ(r(0), Hex{7u});
}

TEST_F(CoreTest, ComparesWithThePcAsDestinationArePlainCompares) {
    // In the other data-processing instructions, S with Rd = 15 writes the PC and restores the
    // CPSR from the SPSR. The compares write no result, so they must stay out of that path and
    // only set flags.
    arm(kCode, {0xe13ff000});  // TEQP PC, R0 (Rd = 15)
    // The PC operand reads as kCode + 8, so the two are equal and Z is set.
    cpu.set_r(0, kCode + 8);
    run_from(kCode);
    EXPECT_EQ(pc(), Hex{kCode + 4}) << "pc after TEQ with Rd = 15";
    EXPECT_TRUE(cpu.cpsr() & psr::kZ) << "Z after TEQ PC, R0 with R0 = PC";
}

// ---------------------------------------------------------------------------------------------
// Aborts

TEST_F(CoreTest, DataAbortUpdatesTheBase) {
    // LDMIA R0!, {R0-R3}, the second word aborting.
    arm(kCode, {0xe8b0000f});
    // The second word belongs to R1. The other three reads succeed, yet R2 and R3 must keep their
    // values: nothing is loaded from the aborting word on.
    bus.aborting.insert(kDevice + 4);
    for (unsigned n = 1; n <= 3; ++n)
        cpu.set_r(n, 0x100 * n);
    cpu.set_r(0, kDevice);
    run_from(kCode);
    // R0 is in the list and its own word was read without an abort, but the base's updated value,
    // 4 words on, is what stays.
    EXPECT_EQ(r(0), Hex{kDevice + 16}) << "r0 after LDMIA R0!, {R0-R3} aborting on its second word";
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(r(n), Hex{0x100 * n}) << "r" << n << " after the aborted LDMIA";
    EXPECT_EQ(Hex{psr::mode_of(cpu.cpsr())}, Hex{psr::kAbt});
    EXPECT_EQ(r(14), Hex{kCode + 8}) << "lr_abt after the aborted LDMIA";
    EXPECT_EQ(pc(), Hex{0x10u});
    EXPECT_EQ(bus.accesses.size(), 4u) << "reads of the aborted LDMIA (all are made)";

    // LDR R1, [R0], #4 aborting.
    arm(kCode, {0xe4901004});
    // The first abort left the CPU in abort mode; this part starts again from supervisor mode.
    set_mode(psr::kSvc);
    cpu.set_r(0, kNothing + 0x100);
    cpu.set_r(1, 0x55);
    run_from(kCode);
    // The post-indexed base moves although the load failed, so a handler that wants to repeat the
    // instruction has to undo the 4.
    EXPECT_EQ(r(0), Hex{kNothing + 0x104}) << "r0 after LDR R1, [R0], #4 aborting";
    EXPECT_EQ(r(1), Hex{0x55u}) << "r1 after LDR R1, [R0], #4 aborting";
    EXPECT_EQ(bus.entered.back(), std::make_pair(Exception::DataAbort, kCode));
}

TEST_F(CoreTest, AbortedLoadMultipleRestoresAnOverwrittenBaseAndNeverLoadsThePc) {
    arm(kCode, {0xe8908003});  // LDMIA R0, {R0, R1, PC}, the PC's word aborting
    put(kData, 0x1234);
    put(kData + 4, 0x5678);
    // RAM is normally read from the core's own map and cannot abort; watching its page sends the
    // reads to TestBus, which consults aborting. stop_watch is false, so the core is not stopped
    // first.
    core.watch_pages(kData, 4, true);  // through the bus, where the word can abort
    bus.aborting.insert(kData + 8);
    cpu.set_r(0, kData);
    cpu.set_r(1, 0);
    run_from(kCode);
    // R0 was in the list, so 0x1234 had been loaded over it before the third word aborted. Without
    // write-back, the base goes back to 0x8000.
    EXPECT_EQ(r(0), Hex{kData}) << "r0 (the base) after the aborted LDMIA R0, {R0, R1, PC}";
    EXPECT_EQ(pc(), Hex{0x10u}) << "pc after the aborted LDMIA: the abort vector";
    EXPECT_EQ(r(1), Hex{0x5678u}) << "r1, loaded before the abort";
}

TEST_F(CoreTest, AbortedStoreMultipleMakesEveryWriteAndWritesBack) {
    arm(kCode, {0xe8a00006});  // STMIA R0!, {R1, R2}, the first word aborting
    // The abort on the first word does not end the transfer: the second word is still written, and
    // the base still moves by 8.
    bus.aborting.insert(kDevice);
    cpu.set_r(0, kDevice);
    cpu.set_r(1, 0x11);
    cpu.set_r(2, 0x22);
    run_from(kCode);
    EXPECT_EQ(Hex{cpu.banked(psr::kSvc, 0)}, Hex{kDevice + 8}) << "r0 after the aborted STMIA R0!, {R1, R2}";
    ASSERT_EQ(bus.accesses.size(), 2u) << "writes of the aborted STMIA";
    EXPECT_EQ(Hex{bus.accesses[1].value}, Hex{0x22u});
    EXPECT_EQ(bus.entered.back(), std::make_pair(Exception::DataAbort, kCode));
}

TEST_F(CoreTest, AbortedSwapChangesNothing) {
    arm(kCode, {0xe1020091});  // SWP R0, R1, [R2]
    cpu.set_r(0, 0xaa);
    cpu.set_r(2, kNothing);
    // The read at kNothing aborts, so the write half must not follow and R0 must keep 0xaa. One
    // recorded access proves the first, since a write would go through the same bus.
    run_from(kCode);
    EXPECT_EQ(Hex{cpu.banked(psr::kSvc, 0)}, Hex{0xaau}) << "r0 after SWP R0, R1, [R2] whose read aborts";
    EXPECT_EQ(bus.accesses.size(), 1u) << "no write after the aborted read";
    EXPECT_EQ(pc(), Hex{0x10u});
}

TEST_F(CoreTest, ThumbDataAbortLinksEightOn) {
    thumb(kCode, {0x6808});  // LDR R0, [R1]
    cpu.set_r(1, kNothing);
    run_from(kCode, 1, true);
    // The link for a data abort is the instruction's address + 8 in both states, unlike SWI, where
    // it follows the instruction size.
    EXPECT_EQ(r(14), Hex{kCode + 8}) << "lr_abt after a Thumb LDR aborting";
    EXPECT_FALSE(cpu.thumb());
}

TEST_F(CoreTest, PrefetchAbortOnlyForAnInstructionThatRuns) {
    // The last word of RAM branches back: the word after it, where nothing is, never runs.
    u32 last = kRamSize - 4;
    // A core that decodes ahead could touch the word at 0x10000, past the end of RAM. It must not
    // report that until execution gets there.
    arm(last, {0xeafffffe});  // B .
    Arm7tdmi::Run ran = run_from(last, 3);
    EXPECT_EQ(ran.instructions, 3u);
    EXPECT_TRUE(bus.no_code.empty()) << "no fetch past the branch";
    // Running on into it aborts.
    arm(last, {0xe1a00000});  // MOV R0, R0
    ran = run_from(last, 2);
    EXPECT_EQ(ran.instructions, 2u) << "the abort counts as an instruction";
    // The bus hears of the missing code once, with the address that could not be fetched. The link
    // is that address + 4, so a handler returns to it with LR - 4.
    EXPECT_EQ(bus.no_code, std::vector<u32>{kRamSize});
    EXPECT_EQ(r(14), Hex{kRamSize + 4}) << "lr_abt after the prefetch abort at " << kRamSize;
    EXPECT_EQ(pc(), Hex{0x0cu});
    EXPECT_EQ(bus.entered.back(), std::make_pair(Exception::PrefetchAbort, kRamSize));
}

// ---------------------------------------------------------------------------------------------
// The bus

TEST_F(CoreTest, OffTableAccessesReachTheBusAlignedAndAreRotatedByTheCore) {
    // LDR and LDRH give the bus an aligned address, and the core rotates what comes back:
    // 0x44332211 becomes 0x11443322, and the halfword 0x2211 becomes 0x11000022. The odd LDRSH
    // asks for a single byte at the exact address, 0x44, whose sign bit is clear.
    u32 device_word = 0x44332211;
    std::memcpy(&bus.device[0], &device_word, 4);
    struct Case {
        const char *name;
        u32 insn, offset;
        u32 address, size, want;
    } cases[] = {
        {"LDR R0, [R1]", 0xe5910000, 1, kDevice, 4, 0x11443322},
        {"LDRH R0, [R1]", 0xe1d100b0, 1, kDevice, 2, 0x11000022},
        {"LDRSH R0, [R1]", 0xe1d100f0, 3, kDevice + 3, 1, 0x44},
        {"LDRB R0, [R1]", 0xe5d10000, 2, kDevice + 2, 1, 0x33},
    };
    for (const Case &c : cases) {
        arm(kCode, {c.insn});
        cpu.set_r(1, kDevice + c.offset);
        // Emptied so that accesses[0] belongs to this case.
        bus.accesses.clear();
        run_from(kCode);
        ASSERT_EQ(bus.accesses.size(), 1u) << c.name;
        EXPECT_EQ(Hex{bus.accesses[0].address}, Hex{c.address}) << "bus address of " << c.name;
        EXPECT_EQ(bus.accesses[0].size, c.size) << "bus size of " << c.name;
        // During an access the CPU shows the address of the instruction itself, not the PC + 8
        // that the instruction would read as an operand.
        EXPECT_EQ(Hex{bus.accesses[0].pc}, Hex{kCode}) << "r15 while the bus serves " << c.name;
        EXPECT_EQ(r(0), Hex{c.want}) << "r0 after " << c.name << " at device + " << c.offset;
    }
}

TEST_F(CoreTest, RomWritesGoToTheBusAndRomReadsDoNot) {
    // TestBus would answer 0 for a ROM read, so finding 0x5a shows that the byte came from the
    // mapped vector. It also shows that the STR did not change it.
    rom[0] = 0x5a;
    arm(kCode, {0xe5810000, 0xe5d10000});  // STR R0, [R1]; LDRB R0, [R1]
    cpu.set_r(0, 0x12345678);
    cpu.set_r(1, kRom);
    run_from(kCode, 2);
    ASSERT_EQ(bus.accesses.size(), 1u);
    EXPECT_TRUE(bus.accesses[0].write);
    EXPECT_EQ(Hex{bus.accesses[0].address}, Hex{kRom});
    EXPECT_EQ(r(0), Hex{0x5au}) << "r0 after LDRB from ROM";
}

TEST_F(CoreTest, TheBusSeesTheCountOfInstructionsBeforeTheAccess) {
    arm(kCode, {0xe1a00000, 0xe1a00000, 0xe5910000});  // MOV R0, R0 twice; LDR R0, [R1]
    cpu.set_r(1, kDevice);
    // The two MOVs are counted when the access is made, and the LDR itself is not yet.
    run_from(kCode, 3);
    ASSERT_EQ(bus.accesses.size(), 1u);
    EXPECT_EQ(bus.accesses[0].executed, 2u) << "executed() during the LDR's access";
}

TEST_F(CoreTest, ExitRequestedDuringAnAccessEndsTheRunAfterThatInstruction) {
    arm(kCode, {0xe5910000, 0xe1a00000});  // LDR R0, [R1]; MOV R0, R0
    cpu.set_r(1, kDevice);
    bus.exit_on_access = true;
    // The budget of 10 is not used up: the LDR completes and is counted, then the run ends with
    // the PC on the MOV.
    Arm7tdmi::Run ran = run_from(kCode, 10);
    EXPECT_EQ(ran.stop, CoreStop::Exit);
    EXPECT_EQ(ran.instructions, 1u);
    EXPECT_EQ(pc(), Hex{kCode + 4});
}

TEST_F(CoreTest, SwiAsksTheHostFirst) {
    // Firmware takes the exception, so the second instruction is the handler's and the PC ends at
    // 0x0c. Done skips the SWI but counts it, and the MOV after it runs. Retry counts nothing and
    // leaves the PC on the SWI, so that the next run asks again.
    struct Case {
        SwiClaim claim;
        CoreStop stop;
        std::uint64_t instructions;
        u32 pc;
    } cases[] = {
        {SwiClaim::Firmware, CoreStop::Budget, 2, 0x0c},  // the handler's first instruction ran
        {SwiClaim::Done, CoreStop::Budget, 2, kCode + 8},
        {SwiClaim::Retry, CoreStop::HostWait, 0, kCode},
    };
    arm(0x08, {0xe1a00000});               // the SWI handler: MOV R0, R0
    arm(kCode, {0xef000000, 0xe1a00000});  // SWI 0; MOV R0, R0
    for (const Case &c : cases) {
        bus.claim = c.claim;
        // The Firmware case ended in supervisor mode; each case starts from user mode.
        set_mode(psr::kUsr);
        Arm7tdmi::Run ran = run_from(kCode, 2);
        EXPECT_EQ(ran.stop, c.stop) << "claim " << int(c.claim);
        EXPECT_EQ(ran.instructions, c.instructions) << "claim " << int(c.claim);
        EXPECT_EQ(pc(), Hex{c.pc}) << "pc after SWI with claim " << int(c.claim);
        EXPECT_EQ(bus.swis.back(), kCode);
    }
}

// ---------------------------------------------------------------------------------------------
// Running: budgets, marks, watches, ranges, loop heads

TEST_F(CoreTest, RunsTheBudgetCountingFailedConditions) {
    arm(kCode, {0x03a00001, 0xe2800001, 0xe2800001});  // MOVEQ R0, #1 (fails); ADD R0, R0, #1 twice
    cpu.set_r(0, 0);
    // Z is clear in the fixture, so the MOVEQ does nothing but uses one of the two counts. Only
    // the first ADD runs, and R0 is 1.
    Arm7tdmi::Run ran = run_from(kCode, 2);
    EXPECT_EQ(ran.instructions, 2u);
    EXPECT_EQ(ran.stop, CoreStop::Budget);
    EXPECT_EQ(r(0), Hex{1u});
    // A budget of zero returns at once, without running anything.
    EXPECT_EQ(core.run(0).instructions, 0u);
}

TEST_F(CoreTest, MarkStopsBeforeTheInstructionWhileTheBusSaysSo) {
    arm(kCode, {0xe2800001, 0xe2800001, 0xe2800001});  // ADD R0, R0, #1, three times
    core.set_mark(kCode + 4, true);
    core.set_mark(kCode + 4, true);
    // Two sets and one clear leave one mark, so two users of the same address do not remove each
    // other's.
    core.set_mark(kCode + 4, false);  // counted: still marked once
    EXPECT_TRUE(core.marked(kCode + 4));
    // A mark only makes the core ask stop_at(); it stops if the answer is true. That is how the
    // same mark lets the next run through once the set is empty.
    bus.marks_stopping.insert(kCode + 4);
    cpu.set_r(0, 0);
    Arm7tdmi::Run ran = run_from(kCode, 10);
    EXPECT_EQ(ran.stop, CoreStop::Mark);
    EXPECT_EQ(ran.instructions, 1u);
    EXPECT_EQ(pc(), Hex{kCode + 4});
    EXPECT_EQ(r(0), Hex{1u}) << "the marked instruction has not run";
    bus.marks_stopping.clear();
    // Continues at the marked instruction, which is still in place, and runs both remaining ADDs:
    // R0 goes from 1 to 3.
    ran = core.run(2);
    EXPECT_EQ(ran.instructions, 2u);
    EXPECT_EQ(r(0), Hex{3u});
    core.set_mark(kCode + 4, false);
    EXPECT_FALSE(core.marked(kCode + 4));
}

TEST_F(CoreTest, WatchedPageAsksBeforeAnyEffectAndTheAccessIsMadeOnce) {
    // The pre-indexed form with write-back would move R1 to 0x8004, so an early effect would show
    // in the register as well as in memory.
    arm(kCode, {0xe5b10004});  // LDR R0, [R1, #4]!
    put(kData + 4, 0x99);
    core.watch_pages(kData, 0x1000, true);
    bus.stop_watch = true;
    cpu.set_r(0, 0);
    cpu.set_r(1, kData);
    Arm7tdmi::Run ran = run_from(kCode, 5);
    EXPECT_EQ(ran.stop, CoreStop::Watch);
    EXPECT_EQ(ran.instructions, 0u);
    EXPECT_EQ(pc(), Hex{kCode});
    EXPECT_EQ(r(1), Hex{kData}) << "no write-back before the watch stop";
    ASSERT_EQ(bus.asked.size(), 1u);
    EXPECT_EQ(Hex{bus.asked[0].address}, Hex{kData + 4});
    EXPECT_TRUE(bus.accesses.empty()) << "no access before the watch stop";
    // The stopped instruction is run again from the start, so the bus gets the same question a
    // second time before the single load is made.
    bus.stop_watch = false;
    ran = core.run(1);
    EXPECT_EQ(ran.instructions, 1u);
    EXPECT_EQ(bus.asked.size(), 2u) << "asked again, and let through";
    EXPECT_EQ(bus.accesses.size(), 1u) << "the access is made once, through the bus";
    EXPECT_EQ(r(0), Hex{0x99u});
    EXPECT_EQ(r(1), Hex{kData + 4});
}

TEST_F(CoreTest, BlockTransfersAskAboutAllTheirAccessesFirst) {
    arm(kCode, {0xe8a00006});  // STMIA R0!, {R1, R2}, straddling a plain and a watched page
    core.watch_pages(kData + 0x1000, 0x1000, true);
    bus.stop_watch = true;
    // R1's word is at 0x8ffc, on the plain page, and R2's at 0x9000, on the watched one. The
    // question about the second has to come before the first is written, or restarting the
    // instruction would repeat a write.
    cpu.set_r(0, kData + 0xffc);
    run_from(kCode);
    ASSERT_EQ(bus.asked.size(), 1u) << "only the access off the table is asked about";
    EXPECT_EQ(Hex{bus.asked[0].address}, Hex{kData + 0x1000});
    EXPECT_EQ(Hex{word(kData + 0xffc)}, Hex{0u}) << "no write before the watch stop";
    EXPECT_EQ(r(0), Hex{kData + 0xffc});
    // stop_watch stays true, so if the core still asked about this page, the rerun would leave an
    // entry in asked.
    core.watch_pages(kData + 0x1000, 0x1000, false);
    bus.asked.clear();
    run_from(kCode);
    EXPECT_TRUE(bus.asked.empty()) << "nothing is asked once no page is watched";
}

TEST_F(CoreTest, StepRangeStopsOutsideItInItsMode) {
    arm(kCode, {0xe1a00000, 0xe1a00000, 0xe1a00000});
    // The end is exclusive: the instructions at kCode and kCode + 4 run, and the core stops with
    // the PC at kCode + 8 before running the third.
    core.set_step_range(Arm7tdmi::StepRange{kCode, kCode + 8, psr::kSvc});
    Arm7tdmi::Run ran = run_from(kCode, 10);
    EXPECT_EQ(ran.stop, CoreStop::LeftRange);
    EXPECT_EQ(ran.instructions, 2u);
    EXPECT_EQ(pc(), Hex{kCode + 8});
    // The CPU runs in supervisor mode, so a range meant for user mode does not stop it even when
    // the PC passes the end. This lets a step go on through code that runs in another mode.
    core.set_step_range(Arm7tdmi::StepRange{kCode, kCode + 8, psr::kUsr});
    ran = run_from(kCode, 3);
    EXPECT_EQ(ran.stop, CoreStop::Budget) << "outside the range in another mode";
    core.set_step_range(std::nullopt);
}

TEST_F(CoreTest, LoopHeadsAreReportedForTakenBranchesBack) {
    arm(kCode, {0xe2500001, 0x1afffffd, 0xea000000});  // SUBS R0, R0, #1; BNE back; B on
    core.set_loop_heads(true);
    cpu.set_r(0, 3);
    // SUBS and BNE run three times, counting R0 from 3 to 0. The first two BNEs are taken and the
    // third is not, then the B runs: 3 * 2 + 1 = 7 instructions.
    Arm7tdmi::Run ran = run_from(kCode, 7);
    EXPECT_EQ(ran.instructions, 7u);
    EXPECT_EQ(bus.loop_heads, (std::vector<u32>{kCode, kCode})) << "the BNE taken twice; B forward not reported";
    // With the bus answering true, the core stops at the first branch back: SUBS and BNE have run,
    // and the PC is already on the target.
    bus.stop_loop = true;
    cpu.set_r(0, 3);
    ran = run_from(kCode, 10);
    EXPECT_EQ(ran.stop, CoreStop::LoopHead);
    EXPECT_EQ(ran.instructions, 2u) << "the branch back counts";
    EXPECT_EQ(pc(), Hex{kCode});
    core.set_loop_heads(false);
}

// ---------------------------------------------------------------------------------------------
// Code that changes

TEST_F(CoreTest, CodeWrittenOverRunsAsWritten) {
    // The program stores MOV R0, #2 over its own later instruction, which was decoded before.
    arm(kCode, {0xe5812000, 0xe3a00001});  // STR R2, [R1]; MOV R0, #1
    cpu.set_r(1, kCode + 4);
    cpu.set_r(2, 0xe3a00002);
    // Runs the old instruction once so that the core has it decoded; otherwise the later runs
    // could pass without any check for changed code.
    run_from(kCode + 4);
    EXPECT_EQ(r(0), Hex{1u});
    // The store and the instruction it replaces run back to back, so the change has to be seen
    // within the same run.
    run_from(kCode, 2);
    EXPECT_EQ(r(0), Hex{2u}) << "r0 after the CPU wrote MOV R0, #2 over MOV R0, #1";
    // The host writes over it too, ARM and Thumb.
    put(kCode + 4, 0xe3a00003);
    // put() writes to the vector behind the core's back, with no store or call to announce it, so
    // the core has to compare against memory itself or decode afresh.
    run_from(kCode + 4);
    EXPECT_EQ(r(0), Hex{3u}) << "r0 after the host wrote MOV R0, #3";
    thumb(kCode + 8, {0x2004});  // MOVS R0, #4
    // Again a first run to have the old halfword decoded before it is replaced, this time in Thumb
    // state.
    run_from(kCode + 8, 1, true);
    thumb(kCode + 8, {0x2005});
    run_from(kCode + 8, 1, true);
    EXPECT_EQ(r(0), Hex{5u}) << "r0 after the host wrote MOVS R0, #5";
}

}  // namespace
}  // namespace tarvo
