// Thumb state: a handler for each of the nineteen formats (templates over their opcode bits)
// and the decoder that picks one. r[15] reads as the instruction's address + 4.
#include <utility>

#include "cpu/arm7tdmi_impl.h"

namespace tarvo::arm7 {

namespace {

constexpr unsigned low(u32 insn, unsigned lsb) { return (insn >> lsb) & 7; }

u32 carry_of(const CoreState &s) { return psr::carry_of(s.cpsr); }

u32 undefined_instruction(Core &c, u32, u32 pc) { return c.undefined(pc); }

// A taken branch, Thumb state kept.
u32 thumb_branch(Core &c, u32 target, u32 pc) { return c.branch_in<true>(target & ~1u, pc); }

// Format 1: LSL, LSR, ASR by an immediate (LSR/ASR #0 mean #32; LSL #0 keeps C).
template <unsigned kType>
u32 shift_immediate(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 carry = carry_of(s);
    u32 result = shift_by_immediate(kType, s.r[low(insn, 3)], (insn >> 6) & 31, carry);
    s.r[low(insn, 0)] = result;
    s.cpsr = logical_flags(s.cpsr, result, carry);
    return pc + 2;
}

// Format 2: ADD, SUB of a register or a 3-bit immediate.
template <bool kSubtract, bool kImmediate>
u32 add_subtract(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 a = s.r[low(insn, 3)], b = kImmediate ? low(insn, 6) : s.r[low(insn, 6)];
    u32 carry, overflow;
    u32 result = kSubtract ? subtract(a, b, carry, overflow) : add(a, b, carry, overflow);
    s.r[low(insn, 0)] = result;
    s.cpsr = arithmetic_flags(s.cpsr, result, carry, overflow);
    return pc + 2;
}

// Format 3: MOV, CMP, ADD, SUB with an 8-bit immediate.
template <unsigned kOp>
u32 immediate_operation(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    unsigned d = low(insn, 8);
    u32 imm = insn & 0xff;
    if constexpr (kOp == 0) {
        s.r[d] = imm;
        s.cpsr = (s.cpsr & ~(psr::kN | psr::kZ)) | nz_of(imm);
    } else {
        u32 carry, overflow;
        u32 result = kOp == 2 ? add(s.r[d], imm, carry, overflow) : subtract(s.r[d], imm, carry, overflow);
        if constexpr (kOp != 1)
            s.r[d] = result;
        s.cpsr = arithmetic_flags(s.cpsr, result, carry, overflow);
    }
    return pc + 2;
}

// Format 4: the ALU operations on two low registers.
enum AluOp : unsigned { AND, EOR, LSL, LSR, ASR, ADC, SBC, ROR, TST, NEG, CMP, CMN, ORR, MUL, BIC, MVN };

template <unsigned kOp>
u32 alu(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    unsigned d = low(insn, 0);
    u32 a = s.r[d], b = s.r[low(insn, 3)];
    u32 carry = carry_of(s), overflow = 0, result;
    bool arithmetic = false, writes = true;
    switch (kOp) {
    case AND:
        result = a & b;
        break;
    case EOR:
        result = a ^ b;
        break;
    case LSL:
        result = shift_by_register(kLsl, a, b, carry);
        c.charge_internal();
        break;
    case LSR:
        result = shift_by_register(kLsr, a, b, carry);
        c.charge_internal();
        break;
    case ASR:
        result = shift_by_register(kAsr, a, b, carry);
        c.charge_internal();
        break;
    case ROR:
        result = shift_by_register(kRor, a, b, carry);
        c.charge_internal();
        break;
    case ADC:
        result = add_with_carry(a, b, carry, carry, overflow), arithmetic = true;
        break;
    case SBC:
        result = add_with_carry(a, ~b, carry, carry, overflow), arithmetic = true;
        break;
    case TST:
        result = a & b, writes = false;
        break;
    case NEG:
        result = subtract(0, b, carry, overflow), arithmetic = true;
        break;
    case CMP:
        result = subtract(a, b, carry, overflow), arithmetic = true, writes = false;
        break;
    case CMN:
        result = add(a, b, carry, overflow), arithmetic = true, writes = false;
        break;
    case ORR:
        result = a | b;
        break;
    case MUL:
        result = a * b;
        c.charge(c.timing.multiplier(a, true));
        break;  // N and Z; C and V kept, as for ARM MULS
    case BIC:
        result = a & ~b;
        break;
    default:
        result = ~b;
        break;  // MVN
    }
    if (writes)
        s.r[d] = result;
    s.cpsr = arithmetic ? arithmetic_flags(s.cpsr, result, carry, overflow) : logical_flags(s.cpsr, result, carry);
    return pc + 2;
}

// Format 5: ADD, CMP, MOV with a high register, and BX. Only CMP sets flags; ADD and MOV to the
// PC branch, staying in Thumb state.
unsigned high_rd(u32 insn) { return low(insn, 0) | ((insn >> 4) & 8); }
unsigned high_rs(u32 insn) { return (insn >> 3) & 15; }

template <bool kMove>
u32 high_add_move(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    unsigned d = high_rd(insn);
    u32 result = kMove ? s.r[high_rs(insn)] : s.r[d] + s.r[high_rs(insn)];
    if (d == 15)
        return thumb_branch(c, result, pc);
    s.r[d] = result;
    return pc + 2;
}

u32 high_compare(Core &c, u32 insn, u32 pc) {
    CoreState &s = c.s;
    u32 carry, overflow;
    u32 result = subtract(s.r[high_rd(insn)], s.r[high_rs(insn)], carry, overflow);
    s.cpsr = arithmetic_flags(s.cpsr, result, carry, overflow);
    return pc + 2;
}

u32 branch_exchange(Core &c, u32 insn, u32 pc) {
    u32 target = c.s.r[high_rs(insn)];
    if (target & 1)
        return thumb_branch(c, target, pc);
    c.set_cpsr(c.s.cpsr & ~psr::kT);
    return c.branch(target & ~3u, pc);
}

// A load writes its register in an internal cycle; after a store the next fetch is
// non-sequential.
template <Access K>
inline void after_access(Core &c, unsigned d, u32 value, u32 pc) {
    if constexpr (is_load(K)) {
        c.s.r[d] = value;
        c.charge_internal();
    } else {
        c.charge_refetch(pc + 2);
    }
}

// Loads and stores: on the page table straight away, anywhere else the long way, where an
// abort enters its handler with nothing written.
template <Access K>
[[gnu::noinline]] u32 access_anywhere(Core &c, u32 address, unsigned d, u32 pc) {
    u32 value = is_load(K) ? 0 : c.s.r[d];
    if (!c.access<K>(address, value))
        return c.halted() ? pc : c.data_abort(pc);
    after_access<K>(c, d, value, pc);
    return pc + 2;
}

template <Access K>
u32 access(Core &c, u32 address, unsigned d, u32 pc) {
    u32 value = is_load(K) ? 0 : c.s.r[d];
    if (!c.quick<K, true>(address, value, pc + 2)) [[unlikely]]
        return access_anywhere<K>(c, address, d, pc);
    if constexpr (is_load(K))
        c.s.r[d] = value;
    return pc + 2;
}

// Format 6: LDR Rd, [PC, #imm * 4] from the word-aligned PC.
u32 load_pc_relative(Core &c, u32 insn, u32 pc) {
    return access<Access::LoadWord>(c, (c.s.r[15] & ~3u) + (insn & 0xff) * 4, low(insn, 8), pc);
}

// Formats 7 and 8: [Rb, Ro], in the order of bits 11..9.
template <Access K>
u32 register_offset(Core &c, u32 insn, u32 pc) {
    return access<K>(c, c.s.r[low(insn, 3)] + c.s.r[low(insn, 6)], low(insn, 0), pc);
}

// Formats 9 and 10: [Rb, #imm5 scaled to the size].
template <Access K, unsigned kScale>
u32 immediate_offset(Core &c, u32 insn, u32 pc) {
    return access<K>(c, c.s.r[low(insn, 3)] + ((insn >> 6) & 31) * kScale, low(insn, 0), pc);
}

// Format 11: [SP, #imm8 * 4].
template <Access K>
u32 sp_relative(Core &c, u32 insn, u32 pc) {
    return access<K>(c, c.s.r[13] + (insn & 0xff) * 4, low(insn, 8), pc);
}

// Format 12: ADD Rd, PC (word-aligned) or SP, #imm8 * 4.
template <bool kSp>
u32 load_address(Core &c, u32 insn, u32 pc) {
    u32 base = kSp ? c.s.r[13] : c.s.r[15] & ~3u;
    c.s.r[low(insn, 8)] = base + (insn & 0xff) * 4;
    return pc + 2;
}

// Format 13: ADD SP, #+-imm7 * 4.
u32 adjust_sp(Core &c, u32 insn, u32 pc) {
    u32 offset = (insn & 0x7f) * 4;
    c.s.r[13] += (insn & 0x80) ? 0 - offset : offset;
    return pc + 2;
}

// Formats 14 and 15 as the ARM block transfers they are: PUSH = STMDB SP!, POP = LDMIA SP!,
// STMIA/LDMIA Rb!. An empty list moves the PC alone and the base by 64, as in ARM state.
Block thumb_block(unsigned base_register, u32 list, u32 base, bool descending, u32 pc) {
    u32 bytes = list ? register_count(list) * 4 : 64;
    Block b{};
    b.base_register = base_register;
    b.list = list ? list : 1u << 15;
    b.start = descending ? base - bytes : base;
    b.written_back = descending ? base - bytes : base + bytes;
    b.write_back = true;
    b.user_bank = false;
    b.pc_stored = pc + 6;  // as an ARM STM stores the PC, one instruction on
    return b;
}

// POP {PC} stays in Thumb state on ARMv4T.
u32 after_load_block(Core &c, u32 pc, std::optional<u32> loaded_pc) {
    return loaded_pc ? thumb_branch(c, *loaded_pc, pc) : pc + 2;
}

template <bool kLoad>
[[gnu::noinline]] u32 transfer_block_anywhere(Core &c, const Block &b, u32 pc) {
    bool aborted;
    if constexpr (kLoad) {
        std::optional<u32> loaded_pc;
        if (!load_block(c, b, aborted, loaded_pc))
            return pc;
        return aborted ? c.data_abort(pc) : after_load_block(c, pc, loaded_pc);
    } else {
        if (!store_block(c, b, aborted))
            return pc;
        return aborted ? c.data_abort(pc) : pc + 2;
    }
}

template <bool kLoad>
u32 transfer_block(Core &c, const Block &b, u32 pc) {
    if constexpr (kLoad) {
        std::optional<u32> loaded_pc;
        if (quick_load_block(c, b, loaded_pc)) [[likely]]
            return after_load_block(c, pc, loaded_pc);
    } else {
        if (quick_store_block(c, b)) [[likely]]
            return pc + 2;
    }
    return transfer_block_anywhere<kLoad>(c, b, pc);
}

template <bool kPop>
u32 push_pop(Core &c, u32 insn, u32 pc) {
    u32 list = insn & 0xff;
    if (insn & 0x100)
        list |= kPop ? 1u << 15 : 1u << 14;
    return transfer_block<kPop>(c, thumb_block(13, list, c.s.r[13], !kPop, pc), pc);
}

template <bool kLoad>
u32 multiple(Core &c, u32 insn, u32 pc) {
    unsigned b = low(insn, 8);
    return transfer_block<kLoad>(c, thumb_block(b, insn & 0xff, c.s.r[b], false, pc), pc);
}

// Format 16: B<cond> (condition 1110 is undefined, 1111 the SWI).
u32 branch_conditional(Core &c, u32 insn, u32 pc) {
    if (!condition_passes((insn >> 8) & 15, c.s.cpsr))
        return pc + 2;
    return thumb_branch(c, pc + 4 + static_cast<u32>(static_cast<std::int8_t>(insn & 0xff) * 2), pc);
}

u32 software_interrupt(Core &c, u32, u32 pc) { return c.software_interrupt(pc); }

// Format 18: B.
u32 branch(Core &c, u32 insn, u32 pc) {
    u32 offset = static_cast<u32>(static_cast<std::int32_t>(insn << 21) >> 20);
    return thumb_branch(c, pc + 4 + offset, pc);
}

// Format 19: BL as two instructions. The first half leaves the upper offset in LR, the second
// branches from LR, whatever put it there.
u32 link_high(Core &c, u32 insn, u32 pc) {
    c.s.r[14] = pc + 4 + static_cast<u32>(static_cast<std::int32_t>(insn << 21) >> 9);
    return pc + 2;
}

u32 link_low(Core &c, u32 insn, u32 pc) {
    u32 target = c.s.r[14] + (insn & 0x7ff) * 2;
    c.s.r[14] = (pc + 2) | 1;
    return thumb_branch(c, target, pc);
}

template <unsigned... I>
constexpr auto alu_table(std::integer_sequence<unsigned, I...>) {
    return std::array<Handler, sizeof...(I)>{kThumbChained<&alu<I>>...};
}
constexpr auto kAlu = alu_table(std::make_integer_sequence<unsigned, 16>());

constexpr std::array<Handler, 8> kRegisterOffset = {
    kThumbChained<&register_offset<Access::StoreWord>>, kThumbChained<&register_offset<Access::StoreHalf>>,
    kThumbChained<&register_offset<Access::StoreByte>>, kThumbChained<&register_offset<Access::LoadSignedByte>>,
    kThumbChained<&register_offset<Access::LoadWord>>,  kThumbChained<&register_offset<Access::LoadHalf>>,
    kThumbChained<&register_offset<Access::LoadByte>>,  kThumbChained<&register_offset<Access::LoadSignedHalf>>,
};

}  // namespace

Handler decode_thumb(u32 insn) {
    switch (insn >> 11) {
    case 0x00:
        return kThumbChained<&shift_immediate<kLsl>>;
    case 0x01:
        return kThumbChained<&shift_immediate<kLsr>>;
    case 0x02:
        return kThumbChained<&shift_immediate<kAsr>>;
    case 0x03:
        return std::array{kThumbChained<&add_subtract<false, false>>, kThumbChained<&add_subtract<true, false>>,
                          kThumbChained<&add_subtract<false, true>>,
                          kThumbChained<&add_subtract<true, true>>}[(insn >> 9) & 3];
    case 0x04:
        return kThumbChained<&immediate_operation<0>>;
    case 0x05:
        return kThumbChained<&immediate_operation<1>>;
    case 0x06:
        return kThumbChained<&immediate_operation<2>>;
    case 0x07:
        return kThumbChained<&immediate_operation<3>>;
    case 0x08:
        if (!(insn & 0x400))
            return kAlu[(insn >> 6) & 15];
        switch ((insn >> 8) & 3) {
        case 0:
            return kThumbChained<&high_add_move<false>>;
        case 1:
            return kThumbChained<&high_compare>;
        case 2:
            return kThumbChained<&high_add_move<true>>;
        default:
            return insn & 0x80 ? &undefined_instruction : &branch_exchange;  // H1: BLX later
        }
    case 0x09:
        return kThumbChained<&load_pc_relative>;
    case 0x0a:
    case 0x0b:
        return kRegisterOffset[(insn >> 9) & 7];
    case 0x0c:
        return kThumbChained<&immediate_offset<Access::StoreWord, 4>>;
    case 0x0d:
        return kThumbChained<&immediate_offset<Access::LoadWord, 4>>;
    case 0x0e:
        return kThumbChained<&immediate_offset<Access::StoreByte, 1>>;
    case 0x0f:
        return kThumbChained<&immediate_offset<Access::LoadByte, 1>>;
    case 0x10:
        return kThumbChained<&immediate_offset<Access::StoreHalf, 2>>;
    case 0x11:
        return kThumbChained<&immediate_offset<Access::LoadHalf, 2>>;
    case 0x12:
        return kThumbChained<&sp_relative<Access::StoreWord>>;
    case 0x13:
        return kThumbChained<&sp_relative<Access::LoadWord>>;
    case 0x14:
        return kThumbChained<&load_address<false>>;
    case 0x15:
        return kThumbChained<&load_address<true>>;
    case 0x16:
    case 0x17:
        switch ((insn >> 8) & 15) {
        case 0x0:
            return kThumbChained<&adjust_sp>;
        case 0x4:
        case 0x5:
            return kThumbChained<&push_pop<false>>;
        case 0xc:
        case 0xd:
            return kThumbChained<&push_pop<true>>;
        default:
            return &undefined_instruction;
        }
    case 0x18:
        return kThumbChained<&multiple<false>>;
    case 0x19:
        return kThumbChained<&multiple<true>>;
    case 0x1a:
    case 0x1b:
        switch ((insn >> 8) & 15) {
        case 0xe:
            return &undefined_instruction;
        case 0xf:
            return &software_interrupt;
        default:
            return kThumbChained<&branch_conditional>;
        }
    case 0x1c:
        return kThumbChained<&branch>;
    case 0x1d:
        return &undefined_instruction;  // the BLX suffix of later cores
    case 0x1e:
        return kThumbChained<&link_high>;
    default:
        return kThumbChained<&link_low>;
    }
}

}  // namespace tarvo::arm7
