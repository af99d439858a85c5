/*
 * Decodes ARM load, store and swap encodings into byte ranges, and matches a reported access
 * against those ranges to name the instruction in a block that made it. memory_access tests the
 * condition, takes the base register and gets the address through shifted_offset and indexed.
 * instruction_accessing walks the block in order, asking memory_access about each word from
 * `first` on, while a KnownRegisters tracks constants the block has set and so rules out
 * candidates the CPU has not reached. No state outlasts a call.
 */
#include "cpu/arm_access.h"

#include <algorithm>
#include <bit>

namespace tarvo {

namespace {

constexpr unsigned kPc = 15;

bool bit(std::uint32_t insn, unsigned n) { return (insn >> n) & 1u; }
// `width` must stay below 32, as shifting 1u by 32 is undefined; the widest field taken here is 12
// bits.
unsigned field(std::uint32_t insn, unsigned shift, unsigned width) { return (insn >> shift) & ((1u << width) - 1u); }

// A register as an operand: the PC reads as the instruction's address + 8.
std::uint32_t operand(const CoreRegisters &regs, unsigned n, std::uint32_t address) {
    return n == kPc ? address + 8 : regs[n];
}

// The scaled register offset of a single data transfer: Rm shifted by an immediate amount.
std::uint32_t shifted_offset(std::uint32_t insn, std::uint32_t address, const CoreRegisters &regs,
                             std::uint32_t cpsr) {
    std::uint32_t rm = operand(regs, field(insn, 0, 4), address);
    unsigned amount = field(insn, 7, 5);
    switch (field(insn, 5, 2)) {
    case 0: return rm << amount;
    // An encoded amount of 0 stands for LSR #32, which shifts every bit out; a plain shift by 0
    // would return Rm unchanged.
    case 1: return amount ? rm >> amount : 0;
    // Amount 0 is ASR #32 here: the sign bit fills the word, so 0x80000000 gives 0xffffffff and
    // 0x7fffffff gives 0.
    case 2: return amount ? static_cast<std::uint32_t>(static_cast<std::int32_t>(rm) >> amount)
                          : (rm & 0x80000000u ? 0xffffffffu : 0);
    default:
        if (amount)
            return std::rotr(rm, static_cast<int>(amount));
        // ROR #0 encodes RRX, a 33-bit rotate by one with the carry flag coming in at the top: Rm
        // = 3 with C set gives 0x80000001.
        return ((cpsr >> 29) & 1u) << 31 | rm >> 1;  // RRX
    }
}

std::uint32_t indexed(std::uint32_t insn, std::uint32_t base, std::uint32_t offset) {
    if (!bit(insn, 24))
        return base;  // post-indexed: the access is at the base
    // Unsigned arithmetic wraps at 32 bits, as addresses do. Bit 23 chooses between adding and
    // subtracting the offset, so the offset itself is never negative.
    return bit(insn, 23) ? base + offset : base - offset;
}

}  // namespace

// Signed comparisons need N and V together: after CMP of 1 with 2, N is set and V clear, so 0xb
// (LT) passes and 0xa (GE) fails. The unsigned ones use C, which a compare sets when there is no
// borrow. Condition 0xf never passes, so memory_access reports nothing for that encoding space.
bool condition_passes(unsigned cond, std::uint32_t cpsr) {
    bool n = bit(cpsr, 31), z = bit(cpsr, 30), c = bit(cpsr, 29), v = bit(cpsr, 28);
    switch (cond) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xa: return n == v;
    case 0xb: return n != v;
    case 0xc: return !z && n == v;
    case 0xd: return z || n != v;
    case 0xe: return true;
    default: return false;
    }
}

std::optional<MemoryAccess> memory_access(std::uint32_t insn, std::uint32_t address, const CoreRegisters &regs,
                                          std::uint32_t cpsr) {
    if (!condition_passes(insn >> 28, cpsr))
        return std::nullopt;
    std::uint32_t base = operand(regs, field(insn, 16, 4), address);
    bool load = bit(insn, 20);
    switch (field(insn, 25, 3)) {
    case 0: {
        // Without both bits set this is data processing, a status register move or BX, none of
        // which touches memory.
        if (!bit(insn, 7) || !bit(insn, 4))
            return std::nullopt;
        unsigned sh = field(insn, 5, 2);
        if (sh == 0) {
            // The mask leaves out bit 22, so SWP and SWPB both match while the multiplies that
            // share bits 7..4 = 1001 do not.
            if ((insn & 0x0fb00ff0) != 0x01000090)
                return std::nullopt;  // a multiply
            unsigned bytes = bit(insn, 22) ? 1 : 4;  // SWP, SWPB
            // A swap both reads and writes, so it can match a report of either direction. A word
            // is rounded down to its boundary: 0x1002 becomes the range 0x1000..0x1003.
            return MemoryAccess{bytes == 4 ? base & ~3u : base, bytes, true, true};
        }
        // The immediate form splits its 8-bit offset around the opcode bits: a high nibble of 2 in
        // bits 11..8 and a low nibble of 4 in bits 3..0 make 0x24. The register form has no shift.
        std::uint32_t offset = bit(insn, 22) ? (field(insn, 8, 4) << 4 | field(insn, 0, 4))
                                             : operand(regs, field(insn, 0, 4), address);
        unsigned bytes = sh == 2 ? 1 : 2;  // LDRSB; LDRH, STRH, LDRSH
        std::uint32_t at = indexed(insn, base, offset);
        return MemoryAccess{bytes == 2 ? at & ~1u : at, bytes, load, !load};
    }
    case 2:
    case 3: {
        if (field(insn, 25, 3) == 3 && bit(insn, 4))
            return std::nullopt;  // undefined
        // Bit 25 set means a register offset here, the reverse of its meaning in data processing.
        std::uint32_t offset = bit(insn, 25) ? shifted_offset(insn, address, regs, cpsr) : field(insn, 0, 12);
        std::uint32_t at = indexed(insn, base, offset);
        unsigned bytes = bit(insn, 22) ? 1 : 4;
        return MemoryAccess{bytes == 4 ? at & ~3u : at, bytes, load, !load};
    }
    case 4: {
        unsigned words = static_cast<unsigned>(std::popcount(insn & 0xffffu));
        if (words == 0)
            return std::nullopt;
        std::uint32_t span = 4 * words;
        // The lowest register always goes to the lowest address, so the four modes differ only in
        // where the range starts. With base 0x1000 and three registers, IA starts at 0x1000, IB at
        // 0x1004, DB at 0xff4 and DA at 0xff8, whose last word is then at the base itself.
        std::uint32_t lowest = bit(insn, 23) ? base + (bit(insn, 24) ? 4 : 0) : base - span + (bit(insn, 24) ? 0 : 4);
        return MemoryAccess{lowest & ~3u, span, load, !load, true};
    }
    default:
        return std::nullopt;
    }
}

namespace {

// What the instructions before a candidate tell of the registers, whatever the block started
// with: a register is known once an instruction sets it from constants (MOV or MVN of an
// immediate, a load from the literal pool, arithmetic of known registers and immediates), and
// unknown again after anything else writes it.
class KnownRegisters {
public:
    void run(std::uint32_t insn, std::uint32_t address, std::span<const std::uint32_t> block,
             std::uint32_t block_address) {
        // A conditional instruction may or may not have run, so its destination becomes unknown
        // rather than taking the computed value.
        bool always = (insn >> 28) == 0xe;
        switch (field(insn, 25, 3)) {
        case 1: data_processing_immediate(insn, always); break;
        case 2:
        case 3: single_transfer(insn, address, always, block, block_address); break;
        case 4:
            if (bit(insn, 21))
                forget(field(insn, 16, 4));
            if (bit(insn, 20))
                for (unsigned n = 0; n < 15; ++n)
                    if (bit(insn, n))
                        forget(n);
            break;
        case 5:
            if (bit(insn, 24))
                forget(14);  // BL
            break;
        case 0: forget_destinations(insn); break;
        default: break;
        }
    }
    // Whether every register known here holds what `regs` holds.
    bool agrees_with(const CoreRegisters &regs) const {
        // A mismatch means that an instruction which set the constant has not run yet, so the CPU
        // cannot be standing past it. Unknown registers prove nothing and are skipped.
        for (unsigned n = 0; n < 15; ++n)
            if (known_[n] && *known_[n] != regs[n])
                return false;
        return true;
    }

private:
    void forget(unsigned n) {
        if (n < 15)
            known_[n].reset();
    }
    void set(unsigned n, std::optional<std::uint32_t> value, bool always) {
        if (n < 15)
            known_[n] = always ? value : std::nullopt;
    }
    void data_processing_immediate(std::uint32_t insn, bool always) {
        unsigned opcode = field(insn, 21, 4), d = field(insn, 12, 4), n = field(insn, 16, 4);
        if (opcode >= 0x8 && opcode <= 0xb)
            return;  // TST, TEQ, CMP, CMN: flags only
        // The immediate is 8 bits rotated right by twice the 4-bit field: 0xff with field 12
        // rotates by 24 and gives 0xff00.
        std::uint32_t imm = field(insn, 0, 8), rotate = 2 * field(insn, 8, 4);
        if (rotate)
            imm = std::rotr(imm, static_cast<int>(rotate));
        // The PC as an operand is treated as unknown, and so is the result computed from it.
        std::optional<std::uint32_t> rn = n < 15 ? known_[n] : std::nullopt;
        std::optional<std::uint32_t> value;
        switch (opcode) {
        case 0xd: value = imm; break;   // MOV
        case 0xf: value = ~imm; break;  // MVN
        case 0x4: if (rn) value = *rn + imm; break;
        case 0x2: if (rn) value = *rn - imm; break;
        case 0xc: if (rn) value = *rn | imm; break;
        case 0x0: if (rn) value = *rn & imm; break;
        case 0xe: if (rn) value = *rn & ~imm; break;
        case 0x1: if (rn) value = *rn ^ imm; break;
        // Opcodes that need the carry, and RSB, leave `value` empty, which makes the destination
        // unknown.
        default: break;
        }
        set(d, value, always);
    }
    void single_transfer(std::uint32_t insn, std::uint32_t address, bool always, std::span<const std::uint32_t> block,
                         std::uint32_t block_address) {
        unsigned d = field(insn, 12, 4), n = field(insn, 16, 4);
        bool load = bit(insn, 20);
        // The base is forgotten before the destination is set, so a value found for the
        // destination is not wiped afterwards.
        if (writes_back(insn))
            forget(n);
        if (!load)
            return;
        // LDR rD, [pc, #offset] of a word in the block's own literal pool.
        std::optional<std::uint32_t> value;
        // Only a word load with an immediate offset and no write-back qualifies.
        if (n == kPc && !bit(insn, 25) && !bit(insn, 22) && bit(insn, 24) && !bit(insn, 21)) {
            std::uint32_t at = address + 8 + (bit(insn, 23) ? field(insn, 0, 12) : 0u - field(insn, 0, 12));
            // For a block at 0x8000, a load at 0x8000 with offset 4 reads 0x800c, index 3. An
            // address below the block would wrap to a large index, hence the separate lower bound
            // in the test below.
            std::uint32_t index = (at - block_address) / 4;
            if (at % 4 == 0 && at >= block_address && index < block.size())
                value = block[index];
        }
        set(d, value, always);
    }
    void forget_destinations(std::uint32_t insn) {
        if (bit(insn, 7) && bit(insn, 4)) {
            if (field(insn, 5, 2) == 0) {
                // Both fields are dropped although some of these forms write just one of them.
                // Forgetting too much merely loses evidence, whereas a stale value could reject
                // the right candidate.
                forget(field(insn, 16, 4));  // MUL, MLA, the long multiplies' RdHi, SWP's Rd
                forget(field(insn, 12, 4));
            } else {
                if (writes_back(insn))
                    forget(field(insn, 16, 4));
                if (bit(insn, 20))
                    forget(field(insn, 12, 4));
            }
            return;
        }
        unsigned opcode = field(insn, 21, 4);
        if (opcode < 0x8 || opcode > 0xb || bit(insn, 20))
            forget(field(insn, 12, 4));
    }
    // Post-indexed forms (bit 24 clear) write the base back whatever bit 21 says.
    static bool writes_back(std::uint32_t insn) { return bit(insn, 21) || !bit(insn, 24); }

    std::array<std::optional<std::uint32_t>, 15> known_{};
};

}  // namespace

std::optional<std::size_t> instruction_accessing(std::span<const std::uint32_t> block, std::uint32_t block_address,
                                                 std::size_t first, std::uint32_t target, unsigned size, bool write,
                                                 const CoreRegisters &regs, std::uint32_t cpsr) {
    KnownRegisters before;
    for (std::size_t k = 0; k < block.size(); ++k) {
        std::uint32_t address = block_address + 4 * static_cast<std::uint32_t>(k);
        // Instructions before `first` are not candidates, but they still go through `before.run`
        // below, since what they set counts as evidence.
        auto access = k >= first ? memory_access(block[k], address, regs, cpsr) : std::nullopt;
        // The unsigned subtraction checks both ends at once: with 12 bytes from 0x1000, target
        // 0x1008 gives 8 and passes, while 0xffc wraps to a huge number and fails. A multiple
        // transfer is matched one word at a time, any other by its exact size.
        bool covers = access && (write ? access->writes : access->reads) && target - access->begin < access->bytes &&
                      (access->multiple ? size == 4 : access->bytes == size);
        // The CPU stopped here only if what ran before leaves the registers as they are.
        if (covers && before.agrees_with(regs))
            return k;
        // Runs after the test, because a candidate's own results are not yet in `regs` when its
        // access is reported.
        before.run(block[k], address, block, block_address);
    }
    return std::nullopt;
}

// Looks at the encoding alone, not the condition. An empty register list still counts as one.
unsigned access_count(std::uint32_t insn) {
    if (field(insn, 25, 3) == 4)
        return static_cast<unsigned>(std::max(1, std::popcount(insn & 0xffffu)));
    return 1;
}

}  // namespace tarvo
