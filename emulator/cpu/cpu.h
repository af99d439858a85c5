// The ARM7TDMI core, run by Unicorn as an ARMv4T (TI925T) CPU in ARM state.
//
// Unicorn has no interrupt input and performs no exception entry of its own, so the exceptions
// are entered here by hand, the way the core does it: CPSR first (which switches the banked
// registers), then SPSR, the link register and the PC.
#pragma once

#include <cstdint>
#include <string>

#include <unicorn/unicorn.h>

namespace tarvo {

enum class Exception { Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };

const char *exception_name(Exception e);

class Cpu {
public:
    Cpu();
    ~Cpu();
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    uc_engine *engine() const { return uc_; }

    std::uint32_t reg(int uc_reg) const;
    void set_reg(int uc_reg, std::uint32_t value);
    std::uint32_t r(unsigned n) const;  // r0..r15
    void set_r(unsigned n, std::uint32_t value);
    std::uint32_t pc() const { return reg(UC_ARM_REG_PC); }
    // Sets the PC in the state the core is in (ARM or Thumb).
    void set_pc(std::uint32_t pc);
    // Jumps as BX does: bit 0 of `target` selects Thumb state.
    void branch_exchange(std::uint32_t target);
    bool thumb() const { return cpsr() & (1u << 5); }
    // The PC with bit 0 set in Thumb state: where the engine resumes.
    std::uint32_t resume_address() const { return pc() | (thumb() ? 1u : 0u); }
    std::uint32_t cpsr() const { return reg(UC_ARM_REG_CPSR); }
    void set_cpsr(std::uint32_t value) { set_reg(UC_ARM_REG_CPSR, value); }
    std::uint32_t spsr() const { return reg(UC_ARM_REG_SPSR); }
    // The stack pointer (link register) of another mode, read by switching to it and back.
    std::uint32_t banked_sp(std::uint32_t mode) const;
    std::uint32_t banked_lr(std::uint32_t mode) const;

    // Enters `e` as the core would for the instruction at `address`: for IRQ and FIQ, the
    // instruction that was about to run; for the others, the one that trapped or aborted.
    // `vector` overrides the exception's own vector (vectored interrupts).
    void enter(Exception e, std::uint32_t address, std::uint32_t vector = ~0u);

private:
    std::uint32_t banked(std::uint32_t mode, int uc_reg) const;
    uc_engine *uc_ = nullptr;
};

// Throws std::runtime_error naming `what` when a Unicorn call fails.
void check_uc(uc_err err, const char *what);

}  // namespace tarvo
