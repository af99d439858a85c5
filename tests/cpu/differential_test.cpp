// The core against Unicorn, instruction by instruction, on random code: after every instruction
// every register of every bank, the CPSR, every SPSR and all of memory must agree.
//
// Environment:
//   TARVO_DIFFERENTIAL_COUNT  instructions compared in each test (default 20000)
//   TARVO_DIFFERENTIAL_SEED   picks the random sequence (default 1); a failure names it
//
// Each case fills an ARM page and a Thumb page with random instructions, randomises every
// register, status word and the data pages, and runs up to kStepsPerCase instructions from a
// random start. Instructions that address memory, branch or return carry a set-up that steers
// their registers (and the words they load into the PC) just before they run, so that every
// access lands in the data pages and every branch in the code pages. One data page is in the
// core's page table, the other is served by its bus; some cases watch the first page too.
//
// Where Unicorn models a later core than the ARM7TDMI the generator keeps clear of the case;
// arm7tdmi_test.cpp pins the ARM7TDMI's behaviour there:
//   - unaligned LDR / LDRH / LDRSH / STR / STRH (Unicorn neither rotates nor drops the low bits)
//   - the PC stored by STR and STM (+12 on the ARM7TDMI, Unicorn +8), and read as an operand of
//     a register-specified shift (+12, Unicorn +8)
//   - empty register lists (Unicorn: undefined)
//   - STM with write-back of a base that is not the first register stored (the ARM7TDMI stores
//     the written-back base, Unicorn the original)
//   - condition NV (the ARM7TDMI never executes it, Unicorn: undefined)
//   - fields that should be zero: a compare's Rd (the old "P" forms), MOV's and MVN's Rn, MUL's
//     Rn (Unicorn traps, the ARM7TDMI ignores them)
//   - MCR/MRC to coprocessor 15 (Unicorn's TI925T has one, the S3C44B0X none)
//   - reserved PSR bits written by MSR (the ARM7TDMI keeps none, Unicorn some); MSR with no
//     field (a hint on later cores, which Unicorn traps) or a mode that is none of the seven
//   - the user-bank LDM/STM in system mode (Unicorn misses the live r13 and r14)
//   - Thumb 1011 x0x1 and 1011 1111 (the ARM7TDMI traps them, Unicorn runs CBZ, CBNZ and hints)
//   - a Thumb BL half on its own (Unicorn runs the two halves as one instruction, and a lone
//     half wrongly)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "cpu/arm7tdmi.h"
#include "cpu/unicorn_oracle.h"

namespace tarvo::test {
namespace {

using u32 = std::uint32_t;

constexpr u32 kMemorySize = 0x6000;
constexpr u32 kArmCode = 0x1000, kThumbCode = 0x2000, kCodeSize = 0x1000;
constexpr u32 kTableData = 0x4000, kBusData = 0x5000, kDataSize = 0x1000;
constexpr u32 kStepsPerCase = 300;

constexpr unsigned kCpsr = 16;
constexpr unsigned kSpsrOf[] = {39, 40, 41, 42, 43};  // fiq irq svc abt und
constexpr u32 kModes[] = {psr::kUsr, psr::kFiq, psr::kIrq, psr::kSvc, psr::kAbt, psr::kUnd, psr::kSys};

u32 environment(const char *name, u32 fallback) {
    const char *text = std::getenv(name);
    return text && *text ? static_cast<u32>(std::strtoul(text, nullptr, 0)) : fallback;
}

std::string hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

class Random {
public:
    explicit Random(u32 start) : engine_(start) {}
    u32 word() { return static_cast<u32>(engine_()); }
    u32 below(u32 n) { return word() % n; }
    bool coin() { return word() & 1; }
    bool chance(unsigned percent) { return below(100) < percent; }
    u32 reg() { return below(15); }  // r0..r14
    u32 low() { return below(8); }   // r0..r7
    template <class T, std::size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::mt19937 engine_;
};

// What a set-up may change before its instruction runs.
struct Machine {
    Registers regs;
    std::vector<std::pair<u32, u32>> words;  // memory words to write first
    bool skip = false;                       // the instruction is unpredictable now: step over it

    u32 &r(unsigned n) { return regs.value[n]; }
    u32 cpsr() const { return regs.value[kCpsr]; }
    u32 mode() const { return psr::mode_of(cpsr()); }
    // The current mode's SPSR, or null in user and system mode.
    u32 *spsr() {
        switch (mode()) {
        case psr::kFiq:
            return &regs.value[kSpsrOf[0]];
        case psr::kIrq:
            return &regs.value[kSpsrOf[1]];
        case psr::kSvc:
            return &regs.value[kSpsrOf[2]];
        case psr::kAbt:
            return &regs.value[kSpsrOf[3]];
        case psr::kUnd:
            return &regs.value[kSpsrOf[4]];
        default:
            return nullptr;
        }
    }
};
using Setup = std::function<void(Machine &, Random &)>;

struct Generated {
    u32 insn;
    Setup setup;
};

// --- values the set-ups choose

// A data address for an access of `bytes` from `align`-aligned, in one of the two data pages.
u32 data_address(Random &g, u32 bytes, u32 align) {
    u32 page = g.coin() ? kTableData : kBusData;
    return page + (g.below(kDataSize - bytes + 1) & ~(align - 1));
}

u32 arm_target(Random &g) { return kArmCode + (g.below(kCodeSize) & ~3u); }
u32 thumb_target(Random &g) { return kThumbCode + (g.below(kCodeSize) & ~1u); }

// A PSR an exception return may restore: a real mode, random flags and masks, ARM or Thumb.
u32 return_psr(Random &g, bool thumb) {
    return (g.word() & (psr::kFlags | psr::kI | psr::kF)) | g.pick(kModes) | (thumb ? psr::kT : 0);
}

u32 shift_amount(Random &g) {
    static constexpr u32 kAmounts[] = {0, 1, 2, 7, 31, 32, 33, 63, 64, 255, 256, 0x120, 0xffffff20};
    return g.chance(70) ? g.pick(kAmounts) : g.word();
}

// The offset an addressing mode's shifted register gives (an independent model, only to steer).
u32 shifted(u32 m, u32 type, u32 amount, bool carry) {
    switch (type) {
    case 0:
        return m << amount;
    case 1:
        return amount ? m >> amount : 0;
    case 2:
        return static_cast<u32>(static_cast<std::int32_t>(m) >> (amount ? amount : 31));
    default:
        return amount ? (m >> amount) | (m << (32 - amount)) : (u32{carry} << 31) | (m >> 1);
    }
}

u32 condition(Random &g) { return g.chance(65) ? 0xe : g.below(15); }

// ---------------------------------------------------------------------------------------------
// ARM instructions.

Generated arm_data_processing(Random &g) {
    u32 op = g.below(16);
    bool compare = op >= 8 && op <= 11, move = op == 13 || op == 15;
    u32 s = compare || g.coin();
    // Unicorn traps a compare's Rd or a move's Rn that is not zero (the ARM7TDMI ignores them).
    u32 rd = compare ? 0 : g.reg();
    u32 insn = condition(g) << 28 | op << 21 | s << 20 | rd << 12;
    auto rn = [&](u32 n) { return move ? 0 : n << 16; };
    switch (g.below(3)) {
    case 0:
        return {insn | 1u << 25 | g.below(16) << 8 | g.below(256) | rn(g.below(16)), {}};
    case 1:
        return {insn | rn(g.below(16)) | g.below(32) << 7 | g.below(4) << 5 | g.below(16), {}};
    default: {
        // A register-specified shift reads the PC 12 on, where Unicorn reads 8: no PC here.
        u32 rs = g.reg();
        insn |= rn(g.reg()) | rs << 8 | g.below(4) << 5 | 1u << 4 | g.reg();
        return {insn, [rs](Machine &m, Random &r) { m.r(rs) = shift_amount(r); }};
    }
    }
}

// MOV PC and the exception returns MOVS PC, LR / SUBS PC, LR, #4.
Generated arm_data_processing_to_pc(Random &g) {
    u32 cond = condition(g) << 28;
    if (g.coin()) {
        u32 rm = g.reg();
        return {cond | 0x01a0f000 | rm, [rm](Machine &m, Random &r) { m.r(rm) = arm_target(r) | r.below(4); }};
    }
    bool subtract = g.coin();
    u32 insn = cond | (subtract ? 0x025ef004 : 0x01b0f00e);
    return {insn, [subtract](Machine &m, Random &r) {
                u32 *spsr = m.spsr();
                if (!spsr) {
                    m.skip = true;  // no SPSR to return with
                    return;
                }
                bool thumb = r.coin();
                *spsr = return_psr(r, thumb);
                m.r(14) = (thumb ? thumb_target(r) : arm_target(r)) + (subtract ? 4 : 0);
            }};
}

Generated arm_multiply(Random &g) {
    u32 cond = condition(g) << 28, s = g.coin() << 20;
    if (g.coin()) {
        u32 rd = g.reg(), rm;
        do
            rm = g.reg();
        while (rm == rd);
        u32 accumulate = g.coin();
        u32 rn = accumulate ? g.reg() : 0;  // MUL's Rn field should be zero: Unicorn traps otherwise
        return {cond | accumulate << 21 | s | rd << 16 | rn << 12 | g.reg() << 8 | 0x90 | rm, {}};
    }
    u32 hi = g.reg(), lo, rm;
    do
        lo = g.reg();
    while (lo == hi);
    do
        rm = g.reg();
    while (rm == hi || rm == lo);
    u32 kind = g.below(4) << 21;  // U and A
    return {cond | 0x00800090 | kind | s | hi << 16 | lo << 12 | g.reg() << 8 | rm, {}};
}

Generated arm_single_transfer(Random &g) {
    u32 load = g.coin(), byte = g.coin(), pre = g.coin(), up = g.coin(), w = g.coin();
    u32 rn = g.reg(), rd = g.reg();
    if (load && g.chance(5)) {
        rd = 15;
        byte = 0;
    }
    if (load && !w && pre && g.chance(5)) {
        // PC-relative: the address lies in the code pages.
        return {condition(g) << 28 | 0x05100000 | up << 23 | (rd == 15 ? 0 : rd) << 12 | 15u << 16 | g.below(1024) * 4,
                {}};
    }
    bool updates = w || !pre;
    // A load that writes back its own base, or a register offset that is the base, is
    // unpredictable.
    while (load && updates && rd == rn)
        rd = g.reg();
    bool reg_offset = g.coin();
    u32 rm = g.reg();
    while (reg_offset && rm == rn)
        rm = g.reg();
    u32 insn = condition(g) << 28 | 1u << 26 | reg_offset << 25 | pre << 24 | up << 23 | byte << 22 | w << 21 |
               load << 20 | rn << 16 | rd << 12;
    u32 shift = 0;
    if (reg_offset) {
        shift = g.coin() ? 0 : g.below(32) << 7 | g.below(4) << 5;
        insn |= shift | rm;
    } else {
        insn |= g.below(4096);
    }
    return {insn, [=](Machine &m, Random &r) {
                u32 size = byte ? 1 : 4;
                u32 address = data_address(r, size, size);
                u32 offset;
                if (reg_offset) {
                    m.r(rm) = r.chance(50) ? r.below(0x2000) : r.word();
                    offset = shifted(m.r(rm), (shift >> 5) & 3, (shift >> 7) & 31, m.cpsr() & psr::kC);
                } else {
                    offset = insn & 0xfff;
                }
                u32 delta = up ? offset : 0 - offset;
                m.r(rn) = pre ? address - delta : address;
                if (rd == 15)
                    m.words.push_back({address & ~3u, arm_target(r) | r.below(4)});
            }};
}

Generated arm_half_transfer(Random &g) {
    static constexpr u32 kKinds[][2] = {{0, 1}, {1, 1}, {1, 2}, {1, 3}};  // L, SH: STRH LDRH LDRSB LDRSH
    auto kind = kKinds[g.below(4)];
    u32 load = kind[0], sh = kind[1], pre = g.coin(), up = g.coin(), w = pre ? g.coin() : 0, imm = g.coin();
    u32 rn = g.reg(), rd = g.reg(), rm = g.reg();
    bool updates = w || !pre;
    while (load && updates && rd == rn)
        rd = g.reg();
    while (!imm && rm == rn)
        rm = g.reg();
    u32 insn = condition(g) << 28 | pre << 24 | up << 23 | imm << 22 | w << 21 | load << 20 | rn << 16 | rd << 12 |
               1u << 7 | sh << 5 | 1u << 4;
    insn |= imm ? g.below(16) << 8 | g.below(16) : rm;
    return {insn, [=](Machine &m, Random &r) {
                u32 align = sh == 2 ? 1 : 2;
                u32 address = data_address(r, 2, align);
                u32 offset = imm ? ((insn >> 4) & 0xf0) | (insn & 0xf) : (m.r(rm) = r.below(0x2000));
                u32 delta = up ? offset : 0 - offset;
                m.r(rn) = pre ? address - delta : address;
            }};
}

Generated arm_block_transfer(Random &g) {
    u32 load = g.coin(), pre = g.coin(), up = g.coin(), user = g.chance(15), w = g.coin();
    u32 rn = g.reg();
    u32 list = g.below(0x10000);
    if (!load)
        list &= 0x7fff;  // Unicorn stores the PC 8 on, the ARM7TDMI 12
    if (list == 0)
        list = 1u << g.reg();
    bool loads_pc = load && (list & 0x8000);
    if (user && !loads_pc)
        w = 0;  // the user-bank forms must not write back
    if (!load && w && (list & (1u << rn)) && (list & ((1u << rn) - 1)))
        list &= ~(1u << rn);  // the ARM7TDMI stores the written-back base, Unicorn the old one
    u32 insn =
        condition(g) << 28 | 0x08000000 | pre << 24 | up << 23 | user << 22 | w << 21 | load << 20 | rn << 16 | list;
    return {insn, [=](Machine &m, Random &r) {
                u32 count = static_cast<u32>(std::popcount(list));
                u32 start = data_address(r, 4 * count, 4);
                u32 base = up ? start - (pre ? 4 : 0) : start + 4 * count - (pre ? 0 : 4);
                m.r(rn) = base;
                // Unicorn's user-bank transfers in system mode miss the live r13 and r14 (in user
                // and system mode the forms are unpredictable; the core uses the one bank there).
                if (user && !m.spsr()) {
                    m.skip = true;
                    return;
                }
                if (!loads_pc)
                    return;
                bool thumb = false;
                if (user) {
                    u32 *spsr = m.spsr();
                    if (!spsr) {
                        m.skip = true;
                        return;
                    }
                    thumb = r.coin();
                    *spsr = return_psr(r, thumb);
                }
                u32 target = thumb ? thumb_target(r) | r.below(2) : arm_target(r) | r.below(4);
                m.words.push_back({start + 4 * (count - 1), target});
            }};
}

Generated arm_swap(Random &g) {
    u32 byte = g.coin(), rn = g.reg(), rd, rm;
    do
        rd = g.reg();
    while (rd == rn);
    do
        rm = g.reg();
    while (rm == rn);
    return {condition(g) << 28 | 0x01000090 | byte << 22 | rn << 16 | rd << 12 | rm,
            [=](Machine &m, Random &r) { m.r(rn) = data_address(r, 4, byte ? 1 : 4); }};
}

Generated arm_status(Random &g) {
    u32 cond = condition(g) << 28, spsr = g.coin() << 22;
    Setup needs_spsr;
    if (spsr)
        needs_spsr = [](Machine &m, Random &) { m.skip = !m.spsr(); };
    if (g.coin())
        return {cond | 0x010f0000 | spsr | g.reg() << 12, needs_spsr};
    // The value: flags, control bits with a real mode; nothing in the reserved bits.
    u32 fields = (1 + g.below(15)) << 16;
    u32 value = (g.word() & (psr::kFlags | psr::kI | psr::kF | psr::kT)) | g.pick(kModes);
    if (g.coin()) {
        u32 rm = g.reg();
        return {cond | 0x0120f000 | spsr | fields | rm, [=](Machine &m, Random &r) {
                    if (needs_spsr)
                        needs_spsr(m, r);
                    m.r(rm) = value;
                }};
    }
    // An immediate reaches either the flags (ROR #4) or the control byte.
    // A mode that is none of the seven is unpredictable: the flags form leaves the control byte.
    bool flags = g.coin();
    u32 imm = flags ? 2u << 8 | value >> 28 : value & 0xff;
    // No field at all is a hint on later cores, which Unicorn traps.
    fields = flags ? (fields & ~(1u << 16)) | 1u << 19 : fields | 1u << 16;
    return {cond | 0x0320f000 | spsr | fields | imm, needs_spsr};
}

Generated arm_branch(Random &g, u32 at) {
    u32 link = g.coin() << 24;
    u32 target = arm_target(g);
    return {condition(g) << 28 | 0x0a000000 | link | (((target - at - 8) >> 2) & 0xffffff), {}};
}

Generated arm_branch_exchange(Random &g) {
    u32 rm = g.reg();
    return {condition(g) << 28 | 0x012fff10 | rm,
            [rm](Machine &m, Random &r) { m.r(rm) = r.coin() ? arm_target(r) : thumb_target(r) | 1; }};
}

Generated arm_trap(Random &g) {
    u32 cond = condition(g) << 28;
    switch (g.below(5)) {
    case 4: {
        // Later cores' instructions, undefined on ARMv4T: LDRD/STRD, CLZ, BLX, QADD..., BKPT,
        // the halfword multiplies.
        static constexpr u32 kForms[][2] = {
            {0x000000d0, 0x01ef0f0f}, {0x000000f0, 0x01ef0f0f}, {0x016f0f10, 0x0000f00f}, {0x012fff30, 0x0000000f},
            {0x01000050, 0x006fff0f}, {0x01200070, 0x000fff0f}, {0x01000080, 0x006fff6f},
        };
        auto form = kForms[g.below(7)];
        return {cond | form[0] | (g.word() & form[1]), {}};
    }
    case 0:
        return {cond | 0x0f000000 | g.below(1u << 24), {}};  // SWI
    case 1:
        return {cond | 0x06000010 | (g.word() & 0x01ffffef), {}};  // undefined
    case 2:
        return {cond | 0x0c000000 | (g.word() & 0x01fff0ff) | g.below(15) << 8, {}};  // LDC/STC
    default:
        return {cond | 0x0e000000 | (g.word() & 0x00fff0ff) | g.below(15) << 8, {}};  // CDP/MCR/MRC
    }
}

Generated arm_instruction(Random &g, u32 at) {
    u32 roll = g.below(100);
    if (roll < 30)
        return arm_data_processing(g);
    if (roll < 33)
        return arm_data_processing_to_pc(g);
    if (roll < 39)
        return arm_multiply(g);
    if (roll < 55)
        return arm_single_transfer(g);
    if (roll < 63)
        return arm_half_transfer(g);
    if (roll < 72)
        return arm_block_transfer(g);
    if (roll < 75)
        return arm_swap(g);
    if (roll < 82)
        return arm_status(g);
    if (roll < 88)
        return arm_branch(g, at);
    if (roll < 92)
        return arm_branch_exchange(g);
    return arm_trap(g);
}

// ---------------------------------------------------------------------------------------------
// Thumb instructions.

// A load or store with base rb and (register) offset ro: steer both to a data address.
Setup thumb_steer(u32 rb, int ro, u32 offset, u32 size, u32 align) {
    return [=](Machine &m, Random &r) {
        u32 address = data_address(r, size, align);
        u32 off = offset;
        if (ro >= 0)
            off = m.r(static_cast<unsigned>(ro)) = r.below(0x800);
        m.r(rb) = address - off;
    };
}

Generated thumb_instruction(Random &g, u32 at) {
    u32 roll = g.below(100);
    u32 rd = g.low(), rs = g.low(), rn = g.low();
    if (roll < 6)  // format 1: shift by immediate
        return {g.below(3) << 11 | g.below(32) << 6 | rs << 3 | rd, {}};
    if (roll < 12)  // format 2: add/subtract
        return {0x1800u | g.below(4) << 9 | rn << 6 | rs << 3 | rd, {}};
    if (roll < 20)  // format 3: immediate
        return {0x2000u | g.below(4) << 11 | rd << 8 | g.below(256), {}};
    if (roll < 32) {  // format 4: ALU
        u32 op = g.below(16);
        u32 insn = 0x4000u | op << 6 | rs << 3 | rd;
        bool by_register = op == 2 || op == 3 || op == 4 || op == 7;
        if (by_register)
            return {insn, [rs](Machine &m, Random &r) { m.r(rs) = shift_amount(r); }};
        return {insn, {}};
    }
    if (roll < 38) {  // format 5: high registers and BX
        u32 op = g.below(4);
        if (op == 3) {
            u32 rm = g.below(15);
            return {0x4700u | rm << 3,
                    [rm](Machine &m, Random &r) { m.r(rm) = r.coin() ? arm_target(r) : thumb_target(r) | 1; }};
        }
        u32 h = 1 + g.below(3);  // H1, H2 or both
        u32 hd = (h & 2 ? 8 : 0) + g.low(), hs = (h & 1 ? 8 : 0) + g.low();
        u32 insn = 0x4400u | op << 8 | (h & 2) << 6 | (h & 1) << 6 | (hs & 7) << 3 | (hd & 7);
        if (hd != 15 || op == 1)
            return {insn, {}};
        if (hs == 15)
            return {insn & ~0x80u, {}};  // ADD/MOV PC, PC: leave the PC alone
        // MOV/ADD PC, Rs: steer the result into the Thumb page.
        return {insn, [op, hs](Machine &m, Random &r) {
                    u32 target = thumb_target(r) | r.below(2);
                    m.r(hs) = op == 2 ? target : target - (m.r(15) + 4);
                }};
    }
    if (roll < 41)  // format 6: PC-relative load
        return {0x4800u | rd << 8 | g.below(256), {}};
    if (roll < 47) {  // formats 7 and 8: register offset
        u32 op = g.below(8), ro = g.low(), rb;
        do
            rb = g.low();
        while (rb == ro);
        static constexpr u32 kSizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};  // STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        static constexpr u32 kCodes[8] = {0x5000, 0x5200, 0x5400, 0x5600, 0x5800, 0x5a00, 0x5c00, 0x5e00};
        return {kCodes[op] | ro << 6 | rb << 3 | rd, thumb_steer(rb, static_cast<int>(ro), 0, kSizes[op], kSizes[op])};
    }
    if (roll < 53) {  // formats 9 and 10: immediate offset
        u32 rb = g.low(), imm = g.below(32);
        switch (g.below(3)) {
        case 0: {
            u32 load = g.coin();
            return {0x6000u | load << 11 | imm << 6 | rb << 3 | rd, thumb_steer(rb, -1, imm * 4, 4, 4)};
        }
        case 1: {
            u32 load = g.coin();
            return {0x7000u | load << 11 | imm << 6 | rb << 3 | rd, thumb_steer(rb, -1, imm, 1, 1)};
        }
        default: {
            u32 load = g.coin();
            return {0x8000u | load << 11 | imm << 6 | rb << 3 | rd, thumb_steer(rb, -1, imm * 2, 2, 2)};
        }
        }
    }
    if (roll < 57) {  // format 11: SP-relative
        u32 imm = g.below(256);
        return {0x9000u | g.coin() << 11 | rd << 8 | imm, thumb_steer(13, -1, imm * 4, 4, 4)};
    }
    if (roll < 60)  // format 12: load address
        return {0xa000u | g.coin() << 11 | rd << 8 | g.below(256), {}};
    if (roll < 62)  // format 13: adjust SP
        return {0xb000u | g.coin() << 7 | g.below(128), {}};
    if (roll < 68) {  // format 14: push and pop
        u32 pop = g.coin(), extra = g.coin(), list = g.below(256);
        if (!list && !extra)
            list = 1u << g.low();
        u32 count = static_cast<u32>(std::popcount(list)) + extra;
        return {0xb400u | pop << 11 | extra << 8 | list, [=](Machine &m, Random &r) {
                    u32 start = data_address(r, 4 * count, 4);
                    m.r(13) = pop ? start : start + 4 * count;
                    if (pop && extra)
                        m.words.push_back({start + 4 * (count - 1), thumb_target(r) | r.below(2)});
                }};
    }
    if (roll < 72) {  // format 15: multiple load/store
        u32 rb = g.low(), load = g.coin(), list = g.below(256);
        if (!load && (list & (1u << rb)) && (list & ((1u << rb) - 1)))
            list &= ~(1u << rb);  // see the ARM STM: the written-back base
        if (!list)
            list = 1u << g.low();
        u32 count = static_cast<u32>(std::popcount(list));
        return {0xc000u | load << 11 | rb << 8 | list,
                [=](Machine &m, Random &r) { m.r(rb) = data_address(r, 4 * count, 4); }};
    }
    if (roll < 80) {  // format 16: conditional branch, to a target in the page
        u32 offset = 0;
        for (int tries = 0; tries < 8; ++tries) {
            u32 candidate = g.below(256), target = at + 4 + 2 * static_cast<u32>(static_cast<std::int8_t>(candidate));
            if (target >= kThumbCode && target < kThumbCode + kCodeSize) {
                offset = candidate;
                break;
            }
        }
        return {0xd000u | g.below(14) << 8 | offset, {}};
    }
    if (roll < 82)  // format 17: SWI
        return {0xdf00u | g.below(256), {}};
    if (roll < 86) {  // format 18: branch
        u32 target = thumb_target(g);
        return {0xe000u | (((target - at - 4) >> 1) & 0x7ff), {}};
    }
    switch (g.below(4)) {  // undefined: BLX suffix, BLX register, condition 1110, the gaps of format 13/14
    case 0:
        return {0xe800u | g.below(0x800), {}};
    case 3:
        return {0x4780u | g.below(0x80), {}};
    case 1:
        return {0xde00u | g.below(256), {}};
    default: {
        // The gaps beside PUSH/POP that Unicorn traps too (it runs CBZ, CBNZ and the hints).
        static constexpr u32 kGaps[] = {0xb200, 0xb600, 0xb700, 0xb800, 0xba00, 0xbe00};
        return {g.pick(kGaps) | g.below(256), {}};
    }
    }
}

// ---------------------------------------------------------------------------------------------
// The harness: the core with its memory and bus, the oracle, and the comparison.

class Bus : public CoreBus {
public:
    explicit Bus(std::vector<std::uint8_t> &memory) : memory_(memory) {}
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) override {
        if (address + size > memory_.size())
            return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, &memory_[address], size);
        return value;
    }
    bool store(std::uint32_t address, std::uint32_t value, unsigned size) override {
        if (address + size > memory_.size())
            return false;
        std::memcpy(&memory_[address], &value, size);
        return true;
    }
    bool stop_before_access(std::uint32_t, std::uint32_t, bool) override { return false; }
    bool stop_at(std::uint32_t) override { return false; }
    bool loop_head(std::uint32_t) override { return false; }
    SwiClaim swi(std::uint32_t, bool) override { return SwiClaim::Firmware; }
    void exception_entered(Exception, std::uint32_t) override {}
    void no_code_at(std::uint32_t) override {}

private:
    std::vector<std::uint8_t> &memory_;
};

class Differential {
public:
    explicit Differential(u32 start) : random_(start), memory_(kMemorySize), bus_(memory_), core_(cpu_, bus_) {
        std::span<std::uint8_t> all(memory_);
        core_.map(0, all.subspan(0, kBusData), true);  // the bus page stays off the table
    }

    // Runs cases until `count` instructions have been compared; the first difference fails.
    void run(u32 count, bool thumb) {
        u32 compared = 0;
        while (compared < count && !::testing::Test::HasFailure())
            compared += run_case(thumb);
    }

private:
    void write_word(u32 address, u32 value) { std::memcpy(&memory_[address], &value, 4); }
    void write_half(u32 address, u32 value) {
        std::uint16_t half = static_cast<std::uint16_t>(value);
        std::memcpy(&memory_[address], &half, 2);
    }

    void fill_code() {
        setups_.clear();
        for (u32 at = kArmCode; at < kArmCode + kCodeSize; at += 4) {
            Generated made = arm_instruction(random_, at);
            write_word(at, made.insn);
            if (made.setup)
                setups_[at] = std::move(made.setup);
        }
        for (u32 at = kThumbCode; at < kThumbCode + kCodeSize; at += 2) {
            if (at + 2 < kThumbCode + kCodeSize && random_.chance(4)) {
                // A BL pair to a target in the page; landing on its second half would run
                // that half alone, which Unicorn gets wrong: step over it then.
                u32 offset = (thumb_target(random_) - at - 4) >> 1;
                write_half(at, 0xf000 | ((offset >> 11) & 0x7ff));
                write_half(at + 2, 0xf800 | (offset & 0x7ff));
                setups_[at + 2] = [](Machine &m, Random &) { m.skip = true; };
                at += 2;
                continue;
            }
            Generated made = thumb_instruction(random_, at);
            write_half(at, made.insn);
            if (made.setup)
                setups_[at] = std::move(made.setup);
        }
        // Undefined and SWI handlers return to the instruction after.
        write_word(0x04, 0xe1b0f00e);  // MOVS PC, LR
        write_word(0x08, 0xe1b0f00e);
    }

    Registers random_registers(bool thumb) {
        Registers regs;
        for (auto &v : regs.value)
            v = random_.chance(20) ? random_.below(64) : random_.word();
        for (unsigned spsr : kSpsrOf)
            regs.value[spsr] = return_psr(random_, random_.coin());
        regs.value[kCpsr] = return_psr(random_, thumb);
        regs.value[15] = thumb ? thumb_target(random_) : arm_target(random_);
        return regs;
    }

    void load(const Registers &regs) {
        load_registers(cpu_, regs);
        oracle_->set_registers(regs);
    }

    u32 run_case(bool thumb) {
        for (u32 at = kTableData; at < kBusData + kDataSize; at += 4)
            write_word(at, random_.word());
        fill_code();
        // A fresh Unicorn for each case: its translations of the last case's code can survive
        // a removal from its cache.
        oracle_ = std::make_unique<UnicornOracle>();
        oracle_->map(0, kMemorySize);
        oracle_->write(0, memory_);
        bool watched = random_.chance(25);
        core_.watch_pages(kTableData, kDataSize, watched);
        load(random_registers(thumb));
        trace_.clear();
        u32 steps = 0;
        while (steps < kStepsPerCase && !::testing::Test::HasFailure() && step())
            ++steps;
        core_.watch_pages(kTableData, kDataSize, false);
        return steps;
    }

    // One instruction on both sides; false when the case has left its code.
    bool step() {
        Registers before = registers_of(cpu_);
        u32 pc = cpu_.pc();
        bool thumb = cpu_.thumb();
        bool vector = pc == 0x04 || pc == 0x08;
        u32 page = thumb ? kThumbCode : kArmCode;
        if (!vector && (pc < page || pc >= page + kCodeSize))
            return false;
        if (auto setup = setups_.find(pc); setup != setups_.end()) {
            Machine m{before, {}, false};
            setup->second(m, random_);
            for (auto [address, value] : m.words) {
                write_word(address, value);
                oracle_->write(address, std::span(&memory_[address], 4));
            }
            if (m.skip)
                m.r(15) = pc + (thumb ? 2 : 4);
            load(m.regs);
            if (m.skip)
                return true;
        }
        u32 insn = thumb ? u32{memory_[pc]} | u32{memory_[pc + 1]} << 8 : 0;
        if (!thumb)
            std::memcpy(&insn, &memory_[pc], 4);
        trace_.push_back({pc, insn});
        before_ = registers_of(cpu_);
        UnicornOracle::Outcome outcome = oracle_->step();
        if (outcome == UnicornOracle::Outcome::Failed) {
            ADD_FAILURE() << "Unicorn failed (" << oracle_->error() << ") at " << where();
            return false;
        }
        // Unicorn runs a BL pair as one instruction (but where the halves lie in two of its
        // 1 KB pages); the ARM7TDMI runs two. Only the second half leaves bit 0 set in LR.
        bool pair = thumb && (insn & 0xf800) == 0xf000 && (oracle_->registers().value[14] & 1);
        Arm7tdmi::Run ran = core_.run(pair ? 2 : 1);
        EXPECT_EQ(ran.instructions, pair ? 2u : 1u) << where();
        compare();
        return true;
    }

    void compare() {
        Registers core = registers_of(cpu_), oracle = oracle_->registers();
        for (unsigned n = 0; n < Registers::kCount; ++n) {
            if (core.value[n] != oracle.value[n]) {
                ADD_FAILURE() << where() << ": " << register_name(n) << " = " << hex(core.value[n]) << ", Unicorn "
                              << hex(oracle.value[n]) << "\nbefore it:" << listing(before_)
                              << "\nafter it, Unicorn:" << listing(oracle);
                return;
            }
        }
        std::vector<std::uint8_t> theirs(kMemorySize);
        oracle_->read(0, theirs);
        for (u32 at = 0; at < kMemorySize; ++at) {
            if (memory_[at] != theirs[at]) {
                ADD_FAILURE() << where() << ": byte at " << hex(at) << " = " << int{memory_[at]} << ", Unicorn "
                              << int{theirs[at]};
                return;
            }
        }
    }

    // The instruction just compared, with the few before it.
    std::string where() const {
        std::ostringstream text;
        const auto &last = trace_.back();
        text << hex(last.insn) << " at " << hex(last.address) << " (after";
        for (std::size_t n = trace_.size() > 6 ? trace_.size() - 6 : 0; n + 1 < trace_.size(); ++n)
            text << " " << hex(trace_[n].insn) << "@" << hex(trace_[n].address);
        text << "; TARVO_DIFFERENTIAL_SEED=" << environment("TARVO_DIFFERENTIAL_SEED", 1) << ")";
        return text.str();
    }

    static std::string listing(const Registers &regs) {
        std::string text;
        for (unsigned n = 0; n < Registers::kCount; ++n)
            text += std::string(n % 8 ? " " : "\n  ") + register_name(n) + "=" + hex(regs.value[n]);
        return text;
    }

    struct Executed {
        u32 address, insn;
    };

    Random random_;
    std::vector<std::uint8_t> memory_;
    Cpu cpu_;
    Bus bus_;
    Arm7tdmi core_;
    std::unique_ptr<UnicornOracle> oracle_;
    std::map<u32, Setup> setups_;
    std::vector<Executed> trace_;
    Registers before_;
};

u32 count() { return environment("TARVO_DIFFERENTIAL_COUNT", 20000); }
u32 start() { return environment("TARVO_DIFFERENTIAL_SEED", 1); }

TEST(Differential, ArmStateAgreesWithUnicorn) { Differential(start()).run(count(), false); }

TEST(Differential, ThumbStateAgreesWithUnicorn) { Differential(start() + 1).run(count(), true); }

}  // namespace
}  // namespace tarvo::test
