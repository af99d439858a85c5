// The few ARM and Thumb encodings the loop images are made of, and a buffer to assemble them in.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvo::loops::arm {

using u32 = std::uint32_t;
using u16 = std::uint16_t;

enum Reg : u32 { r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, sp, lr, pc };
constexpr u32 kAl = 0xe, kEq = 0x0, kNe = 0x1, kCs = 0x2, kCc = 0x3;

enum Op : u32 { And, Eor, Sub, Rsb, Add, Adc, Sbc, Rsc, Tst, Teq, Cmp, Cmn, Orr, Mov, Bic, Mvn };
constexpr bool is_compare(u32 op) { return op >= Tst && op <= Cmn; }

constexpr u32 dp_imm(u32 cond, u32 op, bool s, u32 rd, u32 rn, u32 imm8, u32 rot = 0) {
    return cond << 28 | 1u << 25 | op << 21 | u32{s} << 20 | rn << 16 | rd << 12 | (rot & 15) << 8 | (imm8 & 0xff);
}
// Operand 2 a register shifted by an immediate (type 0..3: LSL, LSR, ASR, ROR; ROR #0 is RRX).
constexpr u32 dp_shift(u32 cond, u32 op, bool s, u32 rd, u32 rn, u32 rm, u32 type, u32 amount) {
    return cond << 28 | op << 21 | u32{s} << 20 | rn << 16 | rd << 12 | (amount & 31) << 7 | type << 5 | rm;
}
// Operand 2 a register shifted by the bottom byte of another.
constexpr u32 dp_shift_reg(u32 cond, u32 op, bool s, u32 rd, u32 rn, u32 rm, u32 type, u32 rs) {
    return cond << 28 | op << 21 | u32{s} << 20 | rn << 16 | rd << 12 | rs << 8 | type << 5 | 1u << 4 | rm;
}
constexpr u32 mov_reg(u32 rd, u32 rm) { return dp_shift(kAl, Mov, false, rd, 0, rm, 0, 0); }
// Word or byte load/store with an immediate offset (negative offsets count down).
constexpr u32 mem(bool load, bool byte, u32 rd, u32 rn, int offset, u32 cond = kAl) {
    u32 up = offset >= 0, magnitude = static_cast<u32>(offset >= 0 ? offset : -offset);
    return cond << 28 | 1u << 26 | 1u << 24 | up << 23 | u32{byte} << 22 | u32{load} << 20 | rn << 16 | rd << 12 |
           (magnitude & 0xfff);
}
constexpr u32 ldr(u32 rd, u32 rn, int offset = 0) { return mem(true, false, rd, rn, offset); }
constexpr u32 str(u32 rd, u32 rn, int offset = 0) { return mem(false, false, rd, rn, offset); }
// Halfword and signed loads and halfword stores (sh: 1 H, 2 SB, 3 SH) with an immediate offset.
constexpr u32 mem_half(bool load, u32 sh, u32 rd, u32 rn, u32 offset, u32 cond = kAl) {
    return cond << 28 | 1u << 24 | 1u << 23 | 1u << 22 | u32{load} << 20 | rn << 16 | rd << 12 |
           (offset >> 4 & 15) << 8 | 1u << 7 | sh << 5 | 1u << 4 | (offset & 15);
}
constexpr u32 branch(u32 cond, u32 from, u32 to) { return cond << 28 | 0x0a000000 | ((to - from - 8) >> 2 & 0xffffff); }
constexpr u32 bx(u32 rm) { return 0xe12fff10 | rm; }
constexpr u32 msr_control(u32 value) { return 0xe321f000 | value; }
constexpr u32 kUndefined = 0xe7f000f0;
constexpr u32 kReturnFromIrq = 0xe25ef004;  // subs pc, lr, #4

constexpr u16 t_branch(u32 cond, u32 from, u32 to) {
    return static_cast<u16>(0xd000 | cond << 8 | ((to - from - 4) >> 1 & 0xff));
}
constexpr u16 t_imm8(u32 op, u32 rd, u32 imm) {
    return static_cast<u16>(0x2000 | op << 11 | rd << 8 | (imm & 0xff));
}  // mov cmp add sub
constexpr u16 t_alu(u32 op, u32 rd, u32 rs) { return static_cast<u16>(0x4000 | op << 6 | rs << 3 | rd); }
constexpr u16 t_mem(u32 opcode, u32 rd, u32 rb, u32 imm5) {
    return static_cast<u16>(opcode | (imm5 & 31) << 6 | rb << 3 | rd);
}
constexpr u16 kTLdr = 0x6800, kTStr = 0x6000, kTLdrb = 0x7800, kTStrb = 0x7000, kTLdrh = 0x8800, kTStrh = 0x8000;
constexpr u16 kTNop = 0x46c0;   // mov r8, r8
constexpr u16 kTBxPc = 0x4778;  // bx pc: back to ARM state at the next word

// ---- Code ----------------------------------------------------------------------------------------------

// Code assembled at `base`, in ARM words and Thumb halfwords.
class Code {
public:
    explicit Code(u32 base) : base_(base) {}
    u32 here() const { return base_ + static_cast<u32>(bytes_.size()); }
    void arm(u32 word) {
        align(4);
        put(word, 4);
    }
    void thumb(u16 half) { put(half, 2); }
    void patch(u32 at, u32 word) { std::memcpy(&bytes_[at - base_], &word, 4); }
    // Goes on at `address`, further on, with a branch over the gap.
    void skip_to(u32 address) {
        arm(branch(kAl, here(), address));
        bytes_.resize(address - base_, 0);
    }
    // rd = value, in one to four instructions.
    void constant(u32 rd, u32 value) {
        arm(dp_imm(kAl, Mov, false, rd, 0, value & 0xff));
        for (u32 k = 1; k < 4; ++k)
            if (u32 byte = value >> (8 * k) & 0xff)
                arm(dp_imm(kAl, Orr, false, rd, rd, byte, 16 - 4 * k));
    }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    void align(u32 to) {
        while (bytes_.size() % to)
            bytes_.push_back(0);
    }
    void put(u32 value, unsigned size) {
        for (unsigned k = 0; k < size; ++k)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
    u32 base_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvo::loops::arm
