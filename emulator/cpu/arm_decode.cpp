#include "cpu/arm_decode.h"

#include "cpu/psr.h"

namespace tarvo {

namespace {

constexpr unsigned kPc = 15;
constexpr std::uint32_t kAlways = 0xe;

unsigned condition(std::uint32_t insn) { return insn >> 28; }
unsigned rd(std::uint32_t insn) { return (insn >> 12) & 0xfu; }
unsigned rn(std::uint32_t insn) { return (insn >> 16) & 0xfu; }
bool bit(std::uint32_t insn, unsigned n) { return (insn >> n) & 1u; }

// A load or store that writes its base register back (post-indexed, or W set).
bool writes_back(std::uint32_t insn) { return bit(insn, 21) || !bit(insn, 24); }

// Bits 27..25 = 000 with bits 7 and 4 set: multiplies, swaps and half-word transfers.
bool register_only_extension(std::uint32_t insn) {
    if (((insn >> 5) & 3u) == 0) {
        if (bit(insn, 24))
            return false;  // SWP, SWPB: they store
        if (bit(insn, 23))
            return rn(insn) != kPc && rd(insn) != kPc;  // UMULL .. SMLAL: RdHi, RdLo
        return rn(insn) != kPc;                         // MUL, MLA: Rd
    }
    // LDRH, LDRSB, LDRSH; STRH stores.
    return bit(insn, 20) && rd(insn) != kPc && !(writes_back(insn) && rn(insn) == kPc);
}

bool register_only_data_processing(std::uint32_t insn) {
    unsigned opcode = (insn >> 21) & 0xfu;
    bool sets_flags = bit(insn, 20);
    bool test = opcode >= 0x8 && opcode <= 0xb;  // TST, TEQ, CMP, CMN
    if (test && !sets_flags) {
        // MRS reads a status register (bits 21..16 = 001111, 11..0 = 0); MSR and BX write one.
        return (insn & 0x0fbf0fff) == 0x010f0000 && rd(insn) != kPc;
    }
    return test || rd(insn) != kPc;
}

}  // namespace

bool register_only(std::uint32_t insn) {
    if (condition(insn) == 0xf)
        return false;
    switch ((insn >> 25) & 7u) {
    case 0:
        if (bit(insn, 4) && bit(insn, 7))
            return register_only_extension(insn);
        return register_only_data_processing(insn);
    case 1:
        return register_only_data_processing(insn);
    case 2:
    case 3:
        if (((insn >> 25) & 7u) == 3 && bit(insn, 4))
            return false;  // undefined
        // LDR, LDRB: a load that does not go to the PC nor write the PC back.
        return bit(insn, 20) && rd(insn) != kPc && !(writes_back(insn) && rn(insn) == kPc);
    case 4:
        // LDM without the PC, without the user-bank or SPSR form, not writing back the PC.
        return bit(insn, 20) && !bit(insn, 22) && !bit(insn, 15) && !(bit(insn, 21) && rn(insn) == kPc);
    case 5:
        return true;  // B, BL
    default:
        return false;  // coprocessor, SWI
    }
}

namespace {

// The immediate of a data-processing instruction: 8 bits rotated right by twice the rotation.
std::uint32_t immediate(std::uint32_t insn) {
    std::uint32_t value = insn & 0xffu, rotate = 2 * ((insn >> 8) & 0xfu);
    return rotate ? (value >> rotate) | (value << (32 - rotate)) : value;
}

}  // namespace

std::optional<CounterLoop> match_counter_loop(std::span<const std::uint32_t> block) {
    if (block.size() != 6)
        return std::nullopt;
    for (std::size_t k = 0; k < 5; ++k)
        if (condition(block[k]) != kAlways)
            return std::nullopt;
    // LDR rX, [rB, #+o] with no writeback: cond 0101 1001 rB rX o.
    const std::uint32_t load = block[0];
    if ((load & 0x0ff00000) != 0x05900000)
        return std::nullopt;
    CounterLoop loop{};
    loop.counter = rd(load);
    loop.base = rn(load);
    loop.offset = load & 0xfffu;
    const unsigned x = loop.counter;
    if (x == loop.base || x == kPc || loop.base == kPc)
        return std::nullopt;
    const std::uint32_t access = (loop.base << 16) | (x << 12) | loop.offset;
    const std::uint32_t same_register = (x << 16) | (x << 12);
    if (block[1] == (0xe2400001u | same_register))
        loop.step = -1;  // SUB rX, rX, #1
    else if (block[1] == (0xe2800001u | same_register))
        loop.step = 1;  // ADD rX, rX, #1
    else
        return std::nullopt;
    if (block[2] != (0xe5800000u | access) || block[3] != (0xe5900000u | access))
        return std::nullopt;
    const std::uint32_t cmp = block[4];
    if ((cmp & 0x0ffff000) == (0x03500000u | (x << 16))) {  // CMP rX, #imm
        loop.limit_value = immediate(cmp);
    } else if ((cmp & 0x0ffffff0) == (0x01500000u | (x << 16))) {  // CMP rX, rL
        unsigned l = cmp & 0xfu;
        if (l == x || l == loop.base || l == kPc)
            return std::nullopt;
        loop.limit_register = l;
    } else {
        return std::nullopt;
    }
    // B<cond> back to the block's start: the offset counts words from the branch's address + 8.
    const std::uint32_t branch = block[5];
    const std::uint32_t words_back = (5 * 4 + 8) / 4;
    if ((branch & 0x0fffffff) != (0x0a000000u | ((0u - words_back) & 0x00ffffffu)))
        return std::nullopt;
    switch (condition(branch)) {
    case 0x1:
        loop.until = CounterLoop::Until::Equal;
        break;  // NE
    case 0x3:
        loop.until = CounterLoop::Until::AtLeast;
        break;  // CC
    case 0x2:
        loop.until = CounterLoop::Until::Below;
        break;  // CS
    default:
        return std::nullopt;
    }
    return loop;
}

std::uint32_t compare_flags(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = a - b;
    bool overflow = ((a ^ b) & (a ^ r)) >> 31;
    return (r & psr::kN) | (r == 0 ? psr::kZ : 0) | (a >= b ? psr::kC : 0) | (overflow ? psr::kV : 0);
}

}  // namespace tarvo
