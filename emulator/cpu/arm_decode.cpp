#include "cpu/arm_decode.h"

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
        return rn(insn) != kPc;                          // MUL, MLA: Rd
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

std::optional<Countdown> match_countdown(std::span<const std::uint32_t> block, std::uint32_t block_address) {
    if (block.size() != 6)
        return std::nullopt;
    auto unconditional = [](std::uint32_t insn) { return condition(insn) == kAlways; };
    for (std::size_t k = 0; k < 5; ++k)
        if (!unconditional(block[k]))
            return std::nullopt;
    // LDR rX, [rB, #+o] with no writeback: cond 0101 1001 rB rX o.
    std::uint32_t load = block[0];
    if ((load & 0x0ff00000) != 0x05900000)
        return std::nullopt;
    unsigned x = rd(load), b = rn(load);
    std::uint32_t o = load & 0xfffu;
    if (x == b || x == kPc || b == kPc)
        return std::nullopt;
    std::uint32_t regs = (b << 16) | (x << 12) | o;
    std::uint32_t sub = 0xe2400001u | (x << 16) | (x << 12);         // SUB rX, rX, #1
    std::uint32_t store = 0xe5800000u | regs;                          // STR rX, [rB, #o]
    std::uint32_t cmp = 0xe3500000u | (x << 16);                       // CMP rX, #0
    // BNE back to the block's start: the offset counts words from the branch's address + 8.
    std::uint32_t branch_at = block_address + 5 * 4;
    std::uint32_t words_back = (branch_at + 8 - block_address) / 4;
    std::uint32_t bne = 0x1a000000u | ((0u - words_back) & 0x00ffffffu);
    if (block[1] != sub || block[2] != store || block[3] != (0xe5900000u | regs) || block[4] != cmp || block[5] != bne)
        return std::nullopt;
    return Countdown{x, b, o};
}

}  // namespace tarvo
