// ARM state: a handler for each ARMv4T instruction form and the decoder that picks one.
// Handlers are templates over the bits that change what they do (opcode, S bit, operand form,
// addressing mode), so the fast ones carry no decoding at run time beyond register fields.
#include <utility>

#include "cpu/arm7tdmi_impl.h"

namespace tarvo::arm7 {

namespace {

constexpr bool bit(u32 insn, unsigned n) { return (insn >> n) & 1; }
constexpr unsigned reg(u32 insn, unsigned lsb) { return (insn >> lsb) & 15; }

u32 undefined_instruction(Core &c, u32, u32 pc) { return c.undefined(pc); }

// ---------------------------------------------------------------------------------------------
// The shifter operand.

enum class Operand : unsigned {
    Imm,   // rotated 8-bit immediate
    Imm8,  // the same with no rotation: the 8 bits as they are
    Reg,   // Rm (LSL #0)
    LslImm,
    LsrImm,
    AsrImm,
    RorImm,  // Rm shifted by an immediate
    LslReg,
    LsrReg,
    AsrReg,
    RorReg,  // Rm shifted by the bottom byte of Rs
};
inline constexpr unsigned kOperands = 11;

constexpr bool by_register(Operand f) { return f >= Operand::LslReg; }

// The rotated immediate of data processing and MSR.
constexpr u32 immediate(u32 insn) { return std::rotr(insn & 0xff, (insn >> 7) & 30); }

// The second operand; `carry` comes in as CPSR.C and leaves as the shifter's carry.
template <Operand F>
inline u32 shifter(const CoreState &s, u32 insn, u32 &carry) {
    if constexpr (F == Operand::Imm) {
        u32 v = immediate(insn);
        if (insn & 0xf00)
            carry = v >> 31;
        return v;
    } else if constexpr (F == Operand::Imm8) {
        return insn & 0xff;
    } else if constexpr (F == Operand::Reg) {
        return s.r[insn & 15];
    } else if constexpr (!by_register(F)) {
        constexpr unsigned type = static_cast<unsigned>(F) - static_cast<unsigned>(Operand::LslImm);
        return shift_by_immediate(type, s.r[insn & 15], (insn >> 7) & 31, carry);
    } else {
        constexpr unsigned type = static_cast<unsigned>(F) - static_cast<unsigned>(Operand::LslReg);
        // The shift amount is read in an extra cycle, in which the PC moves on a word.
        u32 m = s.r[insn & 15] + ((insn & 15) == 15 ? 4 : 0);
        return shift_by_register(type, m, s.r[reg(insn, 8)], carry);
    }
}

// ---------------------------------------------------------------------------------------------
// Data processing.

enum Opcode : unsigned { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };

constexpr bool logical(unsigned op) {
    return op == AND || op == EOR || op == TST || op == TEQ || op == ORR || op == MOV || op == BIC || op == MVN;
}
constexpr bool writes_result(unsigned op) { return op < TST || op > CMN; }

template <unsigned kOp, bool kS, Operand F, bool kToPc>
u32 data_processing(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 carry_in = psr::carry_of(s.cpsr), carry = carry_in, overflow = 0;
    u32 b = shifter<F>(s, insn, carry);
    if constexpr (by_register(F))
        c.charge_internal();  // reading Rs
    u32 a = 0;
    if constexpr (kOp != MOV && kOp != MVN) {
        a = s.r[reg(insn, 16)];
        if constexpr (by_register(F))
            if (reg(insn, 16) == 15)
                a += 4;
    }
    u32 result;
    switch (kOp) {
    case AND:
    case TST:
        result = a & b;
        break;
    case EOR:
    case TEQ:
        result = a ^ b;
        break;
    case ORR:
        result = a | b;
        break;
    case MOV:
        result = b;
        break;
    case BIC:
        result = a & ~b;
        break;
    case MVN:
        result = ~b;
        break;
    case SUB:
    case CMP:
        result = subtract(a, b, carry, overflow);
        break;
    case RSB:
        result = subtract(b, a, carry, overflow);
        break;
    case ADD:
    case CMN:
        result = add(a, b, carry, overflow);
        break;
    case ADC:
        result = add_with_carry(a, b, carry_in, carry, overflow);
        break;
    case SBC:
        result = add_with_carry(a, ~b, carry_in, carry, overflow);
        break;
    default:
        result = add_with_carry(b, ~a, carry_in, carry, overflow);
        break;  // RSC
    }
    if constexpr (kToPc) {
        // S with the PC as destination is the exception return: CPSR from SPSR.
        if constexpr (kS)
            return c.return_from_exception(result, pc);
        else
            return c.branch_in<false>(result & ~3u, pc);
    } else {
        if constexpr (kS)
            s.cpsr =
                logical(kOp) ? logical_flags(s.cpsr, result, carry) : arithmetic_flags(s.cpsr, result, carry, overflow);
        if constexpr (writes_result(kOp))
            s.r[reg(insn, 12)] = result;
        return pc + 4;
    }
}

// Indexed by ((opcode * 2 + S) * kOperands + operand) * 2 + (Rd is the PC). Compares always set
// the flags and never write the PC (their Rd = 15 forms are plain compares on ARMv4).
constexpr std::size_t data_processing_index(unsigned op, bool s, Operand f, bool to_pc) {
    return ((op * 2 + s) * kOperands + static_cast<unsigned>(f)) * 2 + to_pc;
}

template <std::size_t I, bool kConditional, bool kPc>
constexpr Handler data_processing_entry() {
    constexpr unsigned op = I / (4 * kOperands);
    constexpr bool s = (I / (2 * kOperands)) % 2, to_pc = I % 2;
    constexpr Operand f = static_cast<Operand>((I / 2) % kOperands);
    return kArm<kArmChained<&data_processing<op, s || !writes_result(op), f, to_pc && writes_result(op)>>, kConditional,
                kPc>;
}

template <bool kConditional, bool kPc, std::size_t... I>
constexpr auto data_processing_table(std::index_sequence<I...>) {
    return std::array<Handler, sizeof...(I)>{data_processing_entry<I, kConditional, kPc>()...};
}

// By the condition and whether r[15] is an operand or the destination.
template <bool kConditional, bool kPc>
constexpr auto
    kDataProcessing = data_processing_table<kConditional, kPc>(std::make_index_sequence<16 * 2 * kOperands * 2>());

// Whether the instruction names the PC as a register: an operand, the shift amount or the
// destination (an exception return or a branch, which may change the mode).
constexpr bool names_pc(u32 insn, unsigned op, Operand f) {
    bool rm = f != Operand::Imm && f != Operand::Imm8 && reg(insn, 0) == 15;
    bool rs = by_register(f) && reg(insn, 8) == 15;
    bool rn = op != MOV && op != MVN && reg(insn, 16) == 15;
    return rm || rs || rn || reg(insn, 12) == 15;
}

template <bool kConditional>
Handler decode_data_processing(u32 insn) {
    unsigned op = (insn >> 21) & 15;
    Operand f;
    if (bit(insn, 25)) {
        f = insn & 0xf00 ? Operand::Imm : Operand::Imm8;
    } else if (bit(insn, 4)) {
        f = static_cast<Operand>(static_cast<unsigned>(Operand::LslReg) + ((insn >> 5) & 3));
    } else if ((insn & 0xff0) == 0) {
        f = Operand::Reg;
    } else {
        f = static_cast<Operand>(static_cast<unsigned>(Operand::LslImm) + ((insn >> 5) & 3));
    }
    std::size_t i = data_processing_index(op, bit(insn, 20), f, reg(insn, 12) == 15);
    return names_pc(insn, op, f) ? kDataProcessing<kConditional, true>[i] : kDataProcessing<kConditional, false>[i];
}

// ---------------------------------------------------------------------------------------------
// Status register transfers. The ARM7TDMI holds only the flags and the control byte of a PSR:
// the other bits read as zero whatever MSR writes.

inline constexpr u32 kPsrBits = psr::kFlags | psr::kControl;

u32 move_from_status(Core &c, u32 insn, u32 pc) {
    c.s.r[reg(insn, 12)] = bit(insn, 22) ? c.cpu.spsr() : c.s.cpsr;
    return pc + 4;
}

template <bool kImm>
u32 move_to_status(Core &c, u32 insn, u32 pc) {
    u32 value = kImm ? immediate(insn) : c.s.r[insn & 15];
    u32 mask = (bit(insn, 19) ? 0xff000000u : 0) | (bit(insn, 16) ? psr::kControl : 0);
    mask &= kPsrBits;
    if (bit(insn, 22)) {
        // An SPSR takes every bit, T included: that is how a handler returns to Thumb state.
        c.cpu.set_spsr((c.cpu.spsr() & ~mask) | (value & mask));
    } else {
        // User mode changes only the flags; nothing changes T (the decoder would not follow).
        if (psr::mode_of(c.s.cpsr) == psr::kUsr)
            mask &= psr::kFlags;
        mask &= ~psr::kT;
        c.set_cpsr((c.s.cpsr & ~mask) | (value & mask));
    }
    return pc + 4;
}

// ---------------------------------------------------------------------------------------------
// Branches and SWI.

template <bool kLink>
u32 branch(Core &c, u32 insn, u32 pc) {
    u32 target = pc + 8 + static_cast<u32>(static_cast<std::int32_t>(insn << 8) >> 6);
    if constexpr (kLink)
        c.s.r[14] = pc + 4;
    return c.branch_in<false>(target, pc);
}

u32 branch_exchange(Core &c, u32 insn, u32 pc) {
    u32 target = c.s.r[insn & 15];
    if (target & 1) {
        c.set_cpsr(c.s.cpsr | psr::kT);
        return c.branch(target & ~1u, pc);
    }
    return c.branch(target & ~3u, pc);
}

u32 software_interrupt(Core &c, u32, u32 pc) { return c.software_interrupt(pc); }

// ---------------------------------------------------------------------------------------------
// Multiplies. S sets N and Z; C and V are left as they were (ARMv4 leaves C meaningless).

template <bool kAccumulate, bool kS>
u32 multiply(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 rs = s.r[reg(insn, 8)];
    u32 result = s.r[insn & 15] * rs;
    c.charge(c.timing.multiplier(rs, true));
    if constexpr (kAccumulate) {
        result += s.r[reg(insn, 12)];
        c.charge_internal();
    }
    s.r[reg(insn, 16)] = result;
    if constexpr (kS)
        s.cpsr = (s.cpsr & ~(psr::kN | psr::kZ)) | nz_of(result);
    return pc + 4;
}

template <bool kSigned, bool kAccumulate, bool kS>
u32 multiply_long(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 m = s.r[insn & 15], n = s.r[reg(insn, 8)];
    unsigned lo = reg(insn, 12), hi = reg(insn, 16);
    c.charge(c.timing.multiplier(n, kSigned));
    c.charge_internal(kAccumulate ? 2 : 1);
    u64 product = kSigned ? static_cast<u64>(std::int64_t{static_cast<std::int32_t>(m)} * static_cast<std::int32_t>(n))
                          : u64{m} * n;
    if constexpr (kAccumulate)
        product += (u64{s.r[hi]} << 32) | s.r[lo];
    s.r[lo] = static_cast<u32>(product);
    s.r[hi] = static_cast<u32>(product >> 32);
    if constexpr (kS)
        s.cpsr = (s.cpsr & ~(psr::kN | psr::kZ)) | (static_cast<u32>(product >> 32) & psr::kN) |
                 (product == 0 ? psr::kZ : 0);
    return pc + 4;
}

// ---------------------------------------------------------------------------------------------
// SWP and SWPB: read, then write, then the register. An aborted read leaves everything as it
// was; after an aborted write the register is not loaded either.

template <bool kByte>
u32 swap(Core &c, u32 insn, u32 pc) {
    constexpr unsigned kSize = kByte ? 1 : 4;
    CoreState &s = c.s;
    u32 address = s.r[reg(insn, 16)], source = s.r[insn & 15];
    u32 at = kByte ? address : address & ~3u;
    if (!c.may_access(&at, 1, kSize, false) || !c.may_access(&at, 1, kSize, true))
        return pc;
    u32 old = 0;
    c.charge(c.timing.access(at, kSize, false, c.cycles));
    if (!c.transfer_read<kSize>(at, old))
        return c.data_abort(pc);
    c.charge(c.timing.access(at, kSize, true, c.cycles));
    if (!c.transfer_write<kSize>(at, kByte ? source & 0xff : source))
        return c.data_abort(pc);
    c.charge_internal();
    s.r[reg(insn, 12)] = kByte ? old : std::rotr(old, (address & 3) * 8);
    return pc + 4;
}

// ---------------------------------------------------------------------------------------------
// Single loads and stores, of words and bytes and of halfwords and signed values. Post-indexed
// forms always write back (a word or byte transfer's W then selects the user-mode "T" access,
// the same here without an MMU). An aborted access still writes the base back.

enum class Offset {
    Imm,      // 12 bits (word and byte)
    Reg,      // Rm
    Shifted,  // Rm shifted by an immediate (word and byte)
    HalfImm,  // 8 bits in two nibbles (halfword and signed)
};

template <Offset F>
inline u32 transfer_offset(const CoreState &s, u32 insn) {
    switch (F) {
    case Offset::Imm:
        return insn & 0xfff;
    case Offset::Reg:
        return s.r[insn & 15];
    case Offset::HalfImm:
        return ((insn >> 4) & 0xf0) | (insn & 0xf);
    default: {
        u32 carry = psr::carry_of(s.cpsr);  // for RRX
        return shift_by_immediate((insn >> 5) & 3, s.r[insn & 15], (insn >> 7) & 31, carry);
    }
    }
}

struct Addressing {
    unsigned n, d;
    u32 written_back, address;
};

template <bool kPre, bool kUp, Offset F>
inline Addressing addressing(const CoreState &s, u32 insn) {
    unsigned n = reg(insn, 16);
    u32 base = s.r[n], offset = transfer_offset<F>(s, insn);
    u32 moved = kUp ? base + offset : base - offset;
    return {n, reg(insn, 12), moved, kPre ? moved : base};
}

// STR of the PC stores the instruction's address + 12.
inline u32 stored_value(const CoreState &s, unsigned d) { return s.r[d] + (d == 15 ? 4 : 0); }

// Anywhere in memory, with aborts, watch stops and loads to the PC.
template <Access K, bool kPre, bool kUp, bool kWriteBack, Offset F>
[[gnu::noinline]] u32 transfer_anywhere(Core &c, u32 insn, u32 pc) {
    constexpr bool kUpdates = kWriteBack || !kPre;
    CoreState &s = c.s;
    s.r[15] = pc + 8;  // for the bus, which the fast path does not reach
    Addressing a = addressing<kPre, kUp, F>(s, insn);
    u32 value = is_load(K) ? 0 : stored_value(s, a.d);
    if (!c.access<K>(a.address, value)) {
        if (c.halted())
            return pc;
        if constexpr (kUpdates)
            s.r[a.n] = a.written_back;
        return c.data_abort(pc);
    }
    if constexpr (kUpdates)
        s.r[a.n] = a.written_back;
    if constexpr (is_load(K)) {
        c.charge_internal();
        // A load to the PC does not change state on ARMv4T.
        if (a.d == 15)
            return c.branch_in<false>(value & ~3u, pc);
        s.r[a.d] = value;  // a loaded base wins over the written-back one
    } else {
        c.charge_refetch(pc + 4);
    }
    return pc + 4;
}

// On the page table, not loading the PC; anything else goes the long way.
template <Access K, bool kPre, bool kUp, bool kWriteBack, Offset F>
u32 transfer(Core &c, u32 insn, u32 pc) {
    constexpr bool kUpdates = kWriteBack || !kPre;
    CoreState &s = c.s;
    Addressing a = addressing<kPre, kUp, F>(s, insn);
    u32 value = is_load(K) ? 0 : stored_value(s, a.d);
    if ((!is_load(K) || a.d != 15) && c.quick<K, true>(a.address, value, pc + 4)) [[likely]] {
        if constexpr (kUpdates)
            s.r[a.n] = a.written_back;
        if constexpr (is_load(K))
            s.r[a.d] = value;
        return pc + 4;
    }
    return transfer_anywhere<K, kPre, kUp, kWriteBack, F>(c, insn, pc);
}

// Indexed by P, U, W (one bit each); the access kind and offset form pick the table. Without
// the PC as a register (kPc false) the fast path needs no r[15]; the long way sets it.
template <Access K, Offset F, bool kConditional, bool kPc>
struct Transfers {
    template <std::size_t... I>
    static constexpr std::array<Handler, 8> table(std::index_sequence<I...>) {
        return {kArm<kArmChained<&transfer<K, (I >> 2) & 1, (I >> 1) & 1, I & 1, F>>, kConditional, kPc>...};
    }
    static constexpr auto kTable = table(std::make_index_sequence<8>());
};

template <Access K, bool kConditional, bool kPc>
constexpr std::array<std::array<Handler, 8>, 4> kOffsetForms = {
    Transfers<K, Offset::Imm, kConditional, kPc>::kTable, Transfers<K, Offset::Reg, kConditional, kPc>::kTable,
    Transfers<K, Offset::Shifted, kConditional, kPc>::kTable, Transfers<K, Offset::HalfImm, kConditional, kPc>::kTable};

// The table of kind K, by offset form and whether Rn, Rd or an offset register is the PC.
template <Access K, bool kConditional>
const std::array<Handler, 8> &forms(Offset f, u32 insn) {
    bool rm = (f == Offset::Reg || f == Offset::Shifted) && reg(insn, 0) == 15;
    if (rm || reg(insn, 16) == 15 || reg(insn, 12) == 15)
        return kOffsetForms<K, kConditional, true>[static_cast<unsigned>(f)];
    return kOffsetForms<K, kConditional, false>[static_cast<unsigned>(f)];
}

unsigned pre_up_write(u32 insn) { return bit(insn, 24) << 2 | bit(insn, 23) << 1 | bit(insn, 21); }

template <bool kConditional>
Handler decode_single_transfer(u32 insn) {
    Offset f = !bit(insn, 25) ? Offset::Imm : (insn & 0xff0) == 0 ? Offset::Reg : Offset::Shifted;
    unsigned i = pre_up_write(insn);
    switch (bit(insn, 20) << 1 | bit(insn, 22)) {
    case 0:
        return forms<Access::StoreWord, kConditional>(f, insn)[i];
    case 1:
        return forms<Access::StoreByte, kConditional>(f, insn)[i];
    case 2:
        return forms<Access::LoadWord, kConditional>(f, insn)[i];
    default:
        return forms<Access::LoadByte, kConditional>(f, insn)[i];
    }
}

// bits 6..5 = SH with L: STRH, LDRH, LDRSB, LDRSH.
template <bool kConditional>
Handler decode_half_transfer(u32 insn, unsigned sh, bool load) {
    Offset f = bit(insn, 22) ? Offset::HalfImm : Offset::Reg;
    unsigned i = pre_up_write(insn);
    if (!load)
        return forms<Access::StoreHalf, kConditional>(f, insn)[i];
    switch (sh) {
    case 1:
        return forms<Access::LoadHalf, kConditional>(f, insn)[i];
    case 2:
        return forms<Access::LoadSignedByte, kConditional>(f, insn)[i];
    default:
        return forms<Access::LoadSignedHalf, kConditional>(f, insn)[i];
    }
}

// ---------------------------------------------------------------------------------------------
// LDM and STM.

[[gnu::always_inline]] inline Block block_of(const CoreState &s, u32 insn, u32 pc) {
    unsigned n = reg(insn, 16);
    u32 list = insn & 0xffff;
    // An empty list transfers the PC alone but moves the base as sixteen registers would.
    u32 bytes = list ? register_count(list) * 4 : 64;
    bool up = bit(insn, 23), pre = bit(insn, 24);
    u32 base = s.r[n];
    Block b{};
    b.base_register = n;
    b.list = list ? list : 1u << 15;
    b.start = up ? base + (pre ? 4 : 0) : base - bytes + (pre ? 0 : 4);
    b.written_back = up ? base + bytes : base - bytes;
    b.write_back = bit(insn, 21);
    // S: the user bank, except in an LDM that loads the PC, where it is the exception return.
    b.user_bank = bit(insn, 22) && !(bit(insn, 20) && (b.list & 0x8000));
    b.pc_stored = pc + 12;
    return b;
}

u32 after_load_block(Core &c, u32 insn, u32 pc, std::optional<u32> loaded_pc) {
    if (!loaded_pc)
        return pc + 4;
    return bit(insn, 22) ? c.return_from_exception(*loaded_pc, pc) : c.branch_in<false>(*loaded_pc & ~3u, pc);
}

template <bool kLoad>
[[gnu::noinline]] u32 block_anywhere(Core &c, u32 insn, u32 pc) {
    Block b = block_of(c.s, insn, pc);
    bool aborted;
    if constexpr (kLoad) {
        std::optional<u32> loaded_pc;
        if (!load_block(c, b, aborted, loaded_pc))
            return pc;
        return aborted ? c.data_abort(pc) : after_load_block(c, insn, pc, loaded_pc);
    } else {
        if (!store_block(c, b, aborted))
            return pc;
        return aborted ? c.data_abort(pc) : pc + 4;
    }
}

template <bool kLoad>
u32 block_transfer(Core &c, u32 insn, u32 pc) {
    Block b = block_of(c.s, insn, pc);
    if constexpr (kLoad) {
        std::optional<u32> loaded_pc;
        if (quick_load_block(c, b, loaded_pc)) [[likely]]
            return after_load_block(c, insn, pc, loaded_pc);
    } else {
        if (quick_store_block(c, b)) [[likely]]
            return pc + 4;
    }
    return block_anywhere<kLoad>(c, insn, pc);
}

// ---------------------------------------------------------------------------------------------
// The decoder.

// TST, TEQ, CMP and CMN without S: the status transfers and BX; the rest of that space holds
// later architectures' instructions (CLZ, BLX, BKPT, saturating and halfword multiplies).
template <bool kConditional>
Handler decode_status_space(u32 insn) {
    switch ((insn >> 4) & 15) {
    case 0:
        return bit(insn, 21) ? kArm<&move_to_status<false>, kConditional> : kArm<&move_from_status, kConditional>;
    case 1:
        if (((insn >> 21) & 3) == 1)
            return kArm<&branch_exchange, kConditional>;
        break;
    default:
        break;
    }
    return kArm<&undefined_instruction, kConditional>;
}

// Bits 7 and 4 set in the data-processing space: multiplies, SWP and the halfword transfers.
template <bool kConditional>
Handler decode_extra(u32 insn) {
    unsigned sh = (insn >> 5) & 3;
    if (sh == 0) {
        if ((insn & 0x0fc00000) == 0x00000000)
            return std::array{kArm<kArmChained<&multiply<false, false>>, kConditional>,
                              kArm<kArmChained<&multiply<false, true>>, kConditional>,
                              kArm<kArmChained<&multiply<true, false>>, kConditional>,
                              kArm<kArmChained<&multiply<true, true>>, kConditional>}[(insn >> 20) & 3];
        if ((insn & 0x0f800000) == 0x00800000)
            return std::array{kArm<&multiply_long<false, false, false>, kConditional>,
                              kArm<&multiply_long<false, false, true>, kConditional>,
                              kArm<&multiply_long<false, true, false>, kConditional>,
                              kArm<&multiply_long<false, true, true>, kConditional>,
                              kArm<&multiply_long<true, false, false>, kConditional>,
                              kArm<&multiply_long<true, false, true>, kConditional>,
                              kArm<&multiply_long<true, true, false>, kConditional>,
                              kArm<&multiply_long<true, true, true>, kConditional>}[(insn >> 20) & 7];
        if ((insn & 0x0fb00000) == 0x01000000)
            return bit(insn, 22) ? kArm<&swap<true>, kConditional> : kArm<&swap<false>, kConditional>;
        return kArm<&undefined_instruction, kConditional>;
    }
    // Stores of a signed byte or halfword are not ARMv4 instructions (later cores put LDRD and
    // STRD there).
    bool load = bit(insn, 20);
    if (!load && sh != 1)
        return kArm<&undefined_instruction, kConditional>;
    return decode_half_transfer<kConditional>(insn, sh, load);
}

// An instruction of the "always" condition, or (kConditional) of any other.
template <bool kConditional>
Handler decode_arm_as(u32 insn) {
    bool status_space = (insn & 0x01900000) == 0x01000000;  // TST..CMN without S
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x90) == 0x90)
            return decode_extra<kConditional>(insn);
        return status_space ? decode_status_space<kConditional>(insn) : decode_data_processing<kConditional>(insn);
    case 1:
        if (status_space)
            return bit(insn, 21) ? kArm<&move_to_status<true>, kConditional>
                                 : kArm<&undefined_instruction, kConditional>;
        return decode_data_processing<kConditional>(insn);
    case 2:
        return decode_single_transfer<kConditional>(insn);
    case 3:
        return bit(insn, 4) ? kArm<&undefined_instruction, kConditional> : decode_single_transfer<kConditional>(insn);
    case 4:
        return bit(insn, 20) ? kArm<kArmChained<&block_transfer<true>>, kConditional>
                             : kArm<kArmChained<&block_transfer<false>>, kConditional>;
    case 5:
        // A branch reads no register (and the bus, for a loop head, is shown the target).
        return bit(insn, 24) ? kArm<kArmChained<&branch<true>>, kConditional, false>
                             : kArm<kArmChained<&branch<false>>, kConditional, false>;
    case 6:
        // LDC, STC: no coprocessor answers
        return kArm<&undefined_instruction, kConditional>;
    default:
        // CDP, MCR, MRC
        return bit(insn, 24) ? kArm<&software_interrupt, kConditional> : kArm<&undefined_instruction, kConditional>;
    }
}

}  // namespace

Handler decode_arm(u32 insn) { return (insn >> 28) == 0xe ? decode_arm_as<false>(insn) : decode_arm_as<true>(insn); }

}  // namespace tarvo::arm7
