/*
 * Holds the register file and moves banked registers as the mode changes. set_cpsr does the swap,
 * and enter and reset go through it, so what they write to `r` afterwards belongs to the new mode.
 * banked and set_banked reach another mode's registers without switching; they must choose between
 * `r` and the stored banks, because the stored copy of a live register is stale.
 */
#include "cpu/cpu.h"

namespace tarvo {

namespace {

// Mode, vector, link-register offset from the address of interest, and whether FIQ is masked.
struct Entry {
    std::uint32_t mode, vector, lr_offset;
    bool masks_fiq;
};

// The link register points at the instruction after the undefined one or the SWI: 4 bytes on in
// ARM state, 2 in Thumb state. The other offsets are the same in both states.
Entry entry_of(Exception e, bool thumb) {
    switch (e) {
    case Exception::Undefined:
        return {psr::kUnd, 0x04, thumb ? 2u : 4u, false};
    case Exception::Swi:
        return {psr::kSvc, 0x08, thumb ? 2u : 4u, false};
    case Exception::PrefetchAbort:
        return {psr::kAbt, 0x0c, 4, false};
    case Exception::DataAbort:
        // A handler returns with SUBS pc, lr, #8 to run the aborted instruction again.
        return {psr::kAbt, 0x10, 8, false};
    case Exception::Irq:
        return {psr::kIrq, 0x18, 4, false};
    case Exception::Fiq:
        return {psr::kFiq, 0x1c, 4, true};
    }
    return {psr::kSvc, 0, 0, false};
}

}  // namespace

const char *exception_name(Exception e) {
    switch (e) {
    case Exception::Undefined:
        return "undefined instruction";
    case Exception::Swi:
        return "software interrupt";
    case Exception::PrefetchAbort:
        return "prefetch abort";
    case Exception::DataAbort:
        return "data abort";
    case Exception::Irq:
        return "IRQ";
    case Exception::Fiq:
        return "FIQ";
    }
    return "exception";
}

Bank bank_of(std::uint32_t mode) {
    switch (psr::mode_of(mode)) {
    case psr::kFiq:
        return kBankFiq;
    case psr::kIrq:
        return kBankIrq;
    case psr::kSvc:
        return kBankSvc;
    case psr::kAbt:
        return kBankAbt;
    case psr::kUnd:
        return kBankUnd;
    default:
        return kBankUsr;
    }
}

void Cpu::set_cpsr(std::uint32_t value) {
    Bank from = bank_of(s_.cpsr), to = bank_of(value);
    if (from != to) {
        s_.r13[from] = s_.r[13], s_.r14[from] = s_.r[14];
        s_.r[13] = s_.r13[to], s_.r[14] = s_.r14[to];
        // r8 to r12 have only two sets, so they move just when FIQ mode is entered or left; IRQ to
        // SVC leaves them in place.
        if ((from == kBankFiq) != (to == kBankFiq)) {
            auto &out = from == kBankFiq ? s_.r8_fiq : s_.r8_usr;
            auto &in = to == kBankFiq ? s_.r8_fiq : s_.r8_usr;
            for (unsigned n = 0; n < 5; ++n)
                out[n] = s_.r[8 + n], s_.r[8 + n] = in[n];
        }
    }
    s_.cpsr = value;
}

std::uint32_t Cpu::spsr() const {
    Bank b = bank_of(s_.cpsr);
    return b == kBankUsr ? 0 : s_.spsr[b];
}

bool Cpu::set_spsr(std::uint32_t value) {
    Bank b = bank_of(s_.cpsr);
    if (b == kBankUsr)
        return false;
    s_.spsr[b] = value;
    return true;
}

std::uint32_t Cpu::banked(std::uint32_t mode, unsigned n) const {
    Bank current = bank_of(s_.cpsr), wanted = bank_of(mode);
    // These registers are live in `r`. Seen from SVC, IRQ's r8 is the shared one in `r`, but its
    // r13 comes from the stored bank.
    if (n < 8 || n > 14 || (n < 13 && (current == kBankFiq) == (wanted == kBankFiq)) || (n >= 13 && current == wanted))
        return s_.r[n & 15];
    if (n < 13)
        return (wanted == kBankFiq ? s_.r8_fiq : s_.r8_usr)[n - 8];
    return n == 13 ? s_.r13[wanted] : s_.r14[wanted];
}

void Cpu::set_banked(std::uint32_t mode, unsigned n, std::uint32_t value) {
    Bank current = bank_of(s_.cpsr), wanted = bank_of(mode);
    // The same test as in banked: a value written to the stored copy of a live register would be
    // lost at the next swap.
    if (n < 8 || n > 14 || (n < 13 && (current == kBankFiq) == (wanted == kBankFiq)) || (n >= 13 && current == wanted))
        s_.r[n & 15] = value;
    else if (n < 13)
        (wanted == kBankFiq ? s_.r8_fiq : s_.r8_usr)[n - 8] = value;
    else
        (n == 13 ? s_.r13 : s_.r14)[wanted] = value;
}

void Cpu::branch_exchange(std::uint32_t target) {
    // T is outside the mode bits, so no bank swap is needed here.
    s_.cpsr = (target & 1) ? s_.cpsr | psr::kT : s_.cpsr & ~psr::kT;
    // 0x8003 runs Thumb code at 0x8002, while 0x8002 runs ARM code at 0x8000.
    s_.r[15] = target & ((target & 1) ? ~1u : ~3u);
}

void Cpu::enter(Exception e, std::uint32_t address, std::uint32_t vector) {
    std::uint32_t old = s_.cpsr;
    Entry entry = entry_of(e, old & psr::kT);
    // F keeps its old value except on FIQ, so a FIQ can still interrupt an IRQ handler.
    set_cpsr((old & ~(psr::kModeMask | psr::kT)) | entry.mode | psr::kI | (entry.masks_fiq ? psr::kF : 0));
    s_.spsr[bank_of(entry.mode)] = old;
    // Written after the switch, or it would overwrite the interrupted mode's r14. An IRQ taken
    // before 0x8000 leaves 0x8004 here.
    s_.r[14] = address + entry.lr_offset;
    s_.r[15] = vector == ~0u ? entry.vector : vector;
}

void Cpu::reset() {
    set_cpsr(psr::kReset);
    s_.r[15] = 0;
}

}  // namespace tarvo
