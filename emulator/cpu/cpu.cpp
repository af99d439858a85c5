/*
 * Wraps one Unicorn engine handle, owned from constructor to destructor, and adds the ARM
 * exception entry on top of it. Register access goes through reg and set_reg, so the engine holds
 * the CPU state and nothing is cached here. enter takes mode, vector and return offset from
 * entry_of, then writes the registers in an order that depends on the engine switching banks when
 * CPSR changes.
 */
#include "cpu/cpu.h"

#include <stdexcept>

namespace tarvo {

namespace {

constexpr std::uint32_t kModeMask = 0x1f;
constexpr std::uint32_t kThumb = 1u << 5;
constexpr std::uint32_t kF = 1u << 6;
constexpr std::uint32_t kI = 1u << 7;

// Indexed by register number, so the order of the entries matters.
constexpr int kRegs[16] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,
};

// Mode, vector, link-register offset from the address of interest, and whether FIQ is masked.
struct Entry {
    std::uint32_t mode, vector, lr_offset;
    bool masks_fiq;
};

// The link register points at the instruction after the undefined one or the SWI: 4 bytes on in
// ARM state, 2 in Thumb state. The other offsets are the same in both states.
Entry entry_of(Exception e, bool thumb) {
    switch (e) {
    case Exception::Undefined: return {0x1b, 0x04, thumb ? 2u : 4u, false};
    case Exception::Swi: return {0x13, 0x08, thumb ? 2u : 4u, false};
    case Exception::PrefetchAbort: return {0x17, 0x0c, 4, false};
    // A handler that returns with SUBS PC, LR, #8 runs the aborted instruction again; for IRQ, FIQ
    // and prefetch abort the matching amount is 4.
    case Exception::DataAbort: return {0x17, 0x10, 8, false};
    case Exception::Irq: return {0x12, 0x18, 4, false};
    case Exception::Fiq: return {0x11, 0x1c, 4, true};
    }
    return {0x13, 0, 0, false};
}

}  // namespace

const char *exception_name(Exception e) {
    switch (e) {
    case Exception::Undefined: return "undefined instruction";
    case Exception::Swi: return "software interrupt";
    case Exception::PrefetchAbort: return "prefetch abort";
    case Exception::DataAbort: return "data abort";
    case Exception::Irq: return "IRQ";
    case Exception::Fiq: return "FIQ";
    }
    return "exception";
}

void check_uc(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

Cpu::Cpu() {
    check_uc(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "starting the CPU engine");
    // The model has to be chosen before the engine is first used.
    check_uc(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "selecting the ARMv4T core");
}

Cpu::~Cpu() {
    if (uc_)
        uc_close(uc_);
}

std::uint32_t Cpu::reg(int uc_reg) const {
    std::uint32_t v = 0;
    uc_reg_read(uc_, uc_reg, &v);
    return v;
}

void Cpu::set_reg(int uc_reg, std::uint32_t value) { uc_reg_write(uc_, uc_reg, &value); }

// The mask keeps the index inside the table: 16 would read r0.
std::uint32_t Cpu::r(unsigned n) const { return reg(kRegs[n & 15]); }
void Cpu::set_r(unsigned n, std::uint32_t value) { set_reg(kRegs[n & 15], value); }

std::uint32_t Cpu::banked(std::uint32_t mode, int uc_reg) const {
    std::uint32_t saved = cpsr();
    auto *self = const_cast<Cpu *>(this);
    // Only the mode bits change, and the saved CPSR must go back before returning, or the core
    // would carry on in the other mode.
    self->set_cpsr((saved & ~kModeMask) | mode);
    std::uint32_t v = reg(uc_reg);
    self->set_cpsr(saved);
    return v;
}

std::uint32_t Cpu::banked_sp(std::uint32_t mode) const { return banked(mode, UC_ARM_REG_SP); }
std::uint32_t Cpu::banked_lr(std::uint32_t mode) const { return banked(mode, UC_ARM_REG_LR); }

// The engine takes bit 0 of a written PC as the Thumb state, so the current state is put back
// there: 0x8000 in Thumb state is written as 0x8001.
void Cpu::set_pc(std::uint32_t pc) { set_reg(UC_ARM_REG_PC, (pc & ~1u) | (thumb() ? 1u : 0u)); }

void Cpu::branch_exchange(std::uint32_t target) { set_reg(UC_ARM_REG_PC, target); }

void Cpu::enter(Exception e, std::uint32_t address, std::uint32_t vector) {
    std::uint32_t old = cpsr();
    Entry entry = entry_of(e, old & kThumb);
    std::uint32_t next = (old & ~(kModeMask | kThumb)) | entry.mode | kI | (entry.masks_fiq ? kF : 0);
    set_cpsr(next);
    // SPSR and LR are banked: written before the mode change, they would land in the interrupted
    // mode's registers.
    set_reg(UC_ARM_REG_SPSR, old);
    set_reg(UC_ARM_REG_LR, address + entry.lr_offset);
    // ~0u means no override, so the exception's fixed vector is used.
    set_pc(vector == ~0u ? entry.vector : vector);
}

}  // namespace tarvo
