// The ARM7TDMI's registers: the sixteen the current mode sees, the status word, and the banks
// the other modes keep (FIQ's r8-r14, r13 and r14 of each exception mode, their saved status
// words). All of it is plain data (CoreState): copied to keep a moment, assigned to go back.
//
// The registers of the current mode live in `r`; a mode change copies the leaving mode's banked
// registers out and the entering mode's in, so the interpreter reads `r` directly. r[15] holds
// the address of the next instruction to run (not the pipeline's +8 or +4).
#pragma once

#include <array>
#include <cstdint>

#include "core/state_io.h"
#include "cpu/psr.h"

namespace tarvo {

enum class Exception { Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };

const char *exception_name(Exception e);

// The banks of registers: user and system share one.
enum Bank : unsigned { kBankUsr, kBankFiq, kBankIrq, kBankSvc, kBankAbt, kBankUnd, kBanks };
// A mode's bank; a reserved mode uses the user bank.
Bank bank_of(std::uint32_t mode);

struct CoreState {
    std::array<std::uint32_t, 16> r{};
    std::uint32_t cpsr = psr::kReset;
    // r8..r12 of the user set and of the FIQ set: the one the current mode does not see.
    std::array<std::uint32_t, 5> r8_usr{}, r8_fiq{};
    // r13, r14 and the saved status word of each bank, but for the current bank's r13 and r14,
    // which are in `r` (the user bank's spsr is unused).
    std::array<std::uint32_t, kBanks> r13{}, r14{}, spsr{};
    bool operator==(const CoreState &) const = default;
    TARVO_STATE_FIELDS(r, cpsr, r8_usr, r8_fiq, r13, r14, spsr)
};

class Cpu {
public:
    CoreState &state() { return s_; }
    const CoreState &state() const { return s_; }

    std::uint32_t r(unsigned n) const { return s_.r[n & 15]; }
    void set_r(unsigned n, std::uint32_t value) { s_.r[n & 15] = value; }
    std::uint32_t pc() const { return s_.r[15]; }
    // Sets the PC in the state the core is in (ARM or Thumb): bit 0 is not kept.
    void set_pc(std::uint32_t pc) { s_.r[15] = pc & ~1u; }
    // Jumps as BX does: bit 0 of `target` selects Thumb state.
    void branch_exchange(std::uint32_t target);
    bool thumb() const { return s_.cpsr & psr::kT; }
    std::uint32_t cpsr() const { return s_.cpsr; }
    // Writes the whole status word; a new mode switches the banked registers at once.
    void set_cpsr(std::uint32_t value);
    // The current mode's saved status word (0 in user and system mode, which have none).
    std::uint32_t spsr() const;
    // False, with nothing written, in user and system mode.
    bool set_spsr(std::uint32_t value);
    // Register n (0..14) as `mode` sees it, and the saved status word of `mode`'s bank.
    std::uint32_t banked(std::uint32_t mode, unsigned n) const;
    void set_banked(std::uint32_t mode, unsigned n, std::uint32_t value);
    std::uint32_t banked_spsr(std::uint32_t mode) const { return s_.spsr[bank_of(mode)]; }
    void set_banked_spsr(std::uint32_t mode, std::uint32_t value) { s_.spsr[bank_of(mode)] = value; }
    std::uint32_t banked_sp(std::uint32_t mode) const { return banked(mode, 13); }
    std::uint32_t banked_lr(std::uint32_t mode) const { return banked(mode, 14); }

    // Enters `e` as the core does for the instruction at `address`: for IRQ and FIQ, the
    // instruction that was about to run; for the others, the one that trapped or aborted.
    // `vector` overrides the exception's own vector (vectored interrupts).
    void enter(Exception e, std::uint32_t address, std::uint32_t vector = ~0u);
    // Power-on: SVC mode, IRQ and FIQ masked, ARM state, the PC at the reset vector.
    void reset();

private:
    CoreState s_;
};

}  // namespace tarvo
