/*
 * Keeps a Unicorn ARM engine in step with a Cpu by moving whole register sets through one flat
 * array, whose slot order is shared by register_name, the two Cpu converters and the engine's own
 * getter and setter. A test maps memory, writes code, loads registers, then calls step and reads
 * the registers back. The interrupt hook tells step through swi_ that a SWI stopped the run, and
 * step then builds the exception entry itself. Unicorn errors outside step become exceptions,
 * while step returns them as Failed with the text kept in error_.
 */
#include "cpu/unicorn_oracle.h"

#include <stdexcept>

#include <unicorn/unicorn.h>

namespace tarvo::test {

namespace {

// Indexed by register number, so kCurrent[8 + n] names r8..r14 of whatever bank the engine's mode
// selects.
constexpr int kCurrent[16] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC,
};

// Where each bank's registers sit in Registers: r8..r14 of user and FIQ, r13 and r14 of the
// four other exception modes, and the five saved status words.
constexpr unsigned kCpsr = 16, kUsr8 = 17, kFiq8 = 24, kR13 = 31, kR14 = 35, kSpsr = 39;
constexpr std::uint32_t kOtherModes[4] = {psr::kIrq, psr::kSvc, psr::kAbt, psr::kUnd};
// User mode is left out because it has no saved status word. The order fixes the slots: spsr_svc
// is third, so it sits at 39 + 2 = 41.
constexpr std::uint32_t kSavingModes[5] = {psr::kFiq, psr::kIrq, psr::kSvc, psr::kAbt, psr::kUnd};

void check(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

void on_interrupt(uc_engine *uc, std::uint32_t number, void *user) {
    // 2 is the SWI; anything else stops the step as well and shows as an error.
    *static_cast<bool *>(user) = number == 2;
    uc_emu_stop(uc);
}

}  // namespace

const char *register_name(unsigned index) {
    // The names must follow the slot constants above, since nothing ties the two together: slot 33
    // is kR13 + 2, and kOtherModes[2] is the abort mode, hence "r13_abt".
    static constexpr const char *kNames[Registers::kCount] = {
        "r0",      "r1",      "r2",      "r3",       "r4",       "r5",       "r6",       "r7",       "r8",
        "r9",      "r10",     "r11",     "r12",      "r13",      "r14",      "r15",      "cpsr",     "r8_usr",
        "r9_usr",  "r10_usr", "r11_usr", "r12_usr",  "r13_usr",  "r14_usr",  "r8_fiq",   "r9_fiq",   "r10_fiq",
        "r11_fiq", "r12_fiq", "r13_fiq", "r14_fiq",  "r13_irq",  "r13_svc",  "r13_abt",  "r13_und",  "r14_irq",
        "r14_svc", "r14_abt", "r14_und", "spsr_fiq", "spsr_irq", "spsr_svc", "spsr_abt", "spsr_und",
    };
    return index < Registers::kCount ? kNames[index] : "?";
}

Registers registers_of(const Cpu &cpu) {
    Registers out;
    auto &v = out.value;
    for (unsigned n = 0; n < 16; ++n)
        v[n] = cpu.r(n);
    v[kCpsr] = cpu.cpsr();
    // Seven registers, r8..r14: n = 5 copies r13, so user r13 lands in slot 22 and FIQ r13 in slot
    // 29.
    for (unsigned n = 0; n < 7; ++n) {
        v[kUsr8 + n] = cpu.banked(psr::kUsr, 8 + n);
        v[kFiq8 + n] = cpu.banked(psr::kFiq, 8 + n);
    }
    for (unsigned m = 0; m < 4; ++m) {
        v[kR13 + m] = cpu.banked(kOtherModes[m], 13);
        v[kR14 + m] = cpu.banked(kOtherModes[m], 14);
    }
    for (unsigned m = 0; m < 5; ++m)
        v[kSpsr + m] = cpu.banked_spsr(kSavingModes[m]);
    return out;
}

void load_registers(Cpu &cpu, const Registers &registers) {
    const auto &v = registers.value;
    // The CPSR goes first, so that the mode is settled before set_r writes r8..r14 for that mode.
    cpu.set_cpsr(v[kCpsr]);
    for (unsigned n = 0; n < 7; ++n) {
        cpu.set_banked(psr::kUsr, 8 + n, v[kUsr8 + n]);
        cpu.set_banked(psr::kFiq, 8 + n, v[kFiq8 + n]);
    }
    for (unsigned m = 0; m < 4; ++m) {
        cpu.set_banked(kOtherModes[m], 13, v[kR13 + m]);
        cpu.set_banked(kOtherModes[m], 14, v[kR14 + m]);
    }
    for (unsigned m = 0; m < 5; ++m)
        cpu.set_banked_spsr(kSavingModes[m], v[kSpsr + m]);
    // The current registers go last and win over the banked slots. In FIQ mode, slots 8 and 24
    // both describe r8, and the value of slot 8 stays.
    for (unsigned n = 0; n < 16; ++n)
        cpu.set_r(n, v[n]);
}

UnicornOracle::UnicornOracle() {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "opening Unicorn");
    // The model has to be chosen before the hook is added, because Unicorn accepts it only while
    // the engine is not yet initialised.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "selecting the TI925T");
    uc_hook hook;
    // A begin of 1 above an end of 0 makes the hook cover all addresses. The engine keeps a
    // pointer to swi_, so the object must stay where it is; the deleted copy operations see to
    // that.
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&on_interrupt), &swi_, 1, 0),
          "hooking interrupts");
}

UnicornOracle::~UnicornOracle() { uc_close(uc_); }

// Unicorn takes whole pages only, so a misaligned base or size throws here.
void UnicornOracle::map(std::uint32_t base, std::uint32_t size) {
    check(uc_mem_map(uc_, base, size, UC_PROT_ALL), "mapping oracle memory");
}

void UnicornOracle::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    check(uc_mem_write(uc_, address, bytes.data(), bytes.size()), "writing oracle memory");
}

void UnicornOracle::read(std::uint32_t address, std::span<std::uint8_t> bytes) {
    check(uc_mem_read(uc_, address, bytes.data(), bytes.size()), "reading oracle memory");
}

std::uint32_t UnicornOracle::reg(int id) {
    std::uint32_t value = 0;
    check(uc_reg_read(uc_, id, &value), "reading an oracle register");
    return value;
}

void UnicornOracle::set_reg(int id, std::uint32_t value) {
    check(uc_reg_write(uc_, id, &value), "writing an oracle register");
}

// Unicorn shows a bank by switching to its mode (a write of the CPSR switches the bank).
Registers UnicornOracle::registers() {
    Registers out;
    auto &v = out.value;
    for (unsigned n = 0; n < 16; ++n)
        v[n] = reg(kCurrent[n]);
    std::uint32_t cpsr = v[kCpsr] = reg(UC_ARM_REG_CPSR);
    // The mode is always put into the CPSR read at the start, so one switch does not build on the
    // last.
    auto in_mode = [&](std::uint32_t mode) { set_reg(UC_ARM_REG_CPSR, psr::with_mode(cpsr, mode)); };
    in_mode(psr::kUsr);
    for (unsigned n = 0; n < 7; ++n)
        v[kUsr8 + n] = reg(kCurrent[8 + n]);
    in_mode(psr::kFiq);
    for (unsigned n = 0; n < 7; ++n)
        v[kFiq8 + n] = reg(kCurrent[8 + n]);
    for (unsigned m = 0; m < 4; ++m) {
        in_mode(kOtherModes[m]);
        v[kR13 + m] = reg(UC_ARM_REG_SP);
        v[kR14 + m] = reg(UC_ARM_REG_LR);
    }
    for (unsigned m = 0; m < 5; ++m) {
        in_mode(kSavingModes[m]);
        v[kSpsr + m] = reg(UC_ARM_REG_SPSR);
    }
    // Reading the banks left the engine in undefined mode; without this write the next step would
    // run there.
    set_reg(UC_ARM_REG_CPSR, cpsr);
    return out;
}

void UnicornOracle::set_registers(const Registers &registers) {
    const auto &v = registers.value;
    std::uint32_t cpsr = v[kCpsr];
    auto in_mode = [&](std::uint32_t mode) { set_reg(UC_ARM_REG_CPSR, psr::with_mode(cpsr, mode)); };
    in_mode(psr::kUsr);
    for (unsigned n = 0; n < 7; ++n)
        set_reg(kCurrent[8 + n], v[kUsr8 + n]);
    in_mode(psr::kFiq);
    for (unsigned n = 0; n < 7; ++n)
        set_reg(kCurrent[8 + n], v[kFiq8 + n]);
    for (unsigned m = 0; m < 4; ++m) {
        in_mode(kOtherModes[m]);
        set_reg(UC_ARM_REG_SP, v[kR13 + m]);
        set_reg(UC_ARM_REG_LR, v[kR14 + m]);
    }
    for (unsigned m = 0; m < 5; ++m) {
        in_mode(kSavingModes[m]);
        set_reg(UC_ARM_REG_SPSR, v[kSpsr + m]);
    }
    // The real mode comes back before r0..r14 are written, so they reach its bank and override the
    // banked slots that overlap them.
    set_reg(UC_ARM_REG_CPSR, cpsr);
    for (unsigned n = 0; n < 15; ++n)
        set_reg(kCurrent[n], v[n]);
    // Unicorn takes bit 0 of a written PC as the Thumb state. A plain address would drop a Thumb
    // test into ARM state.
    set_reg(UC_ARM_REG_PC, v[15] | ((cpsr & psr::kT) ? 1 : 0));
}

// As the ARM7TDMI enters the exception of the instruction at `at`.
void UnicornOracle::enter(Exception e, std::uint32_t at, bool thumb) {
    std::uint32_t mode = e == Exception::Swi ? psr::kSvc : psr::kUnd;
    std::uint32_t vector = e == Exception::Swi ? 0x08 : 0x04;
    std::uint32_t old = reg(UC_ARM_REG_CPSR);
    // Switching mode first makes the SPSR and LR writes below land in the new mode's bank, which
    // is why the old CPSR is read beforehand. IRQs are masked and T is cleared; the F bit stays as
    // it was.
    set_reg(UC_ARM_REG_CPSR, (old & ~(psr::kModeMask | psr::kT)) | mode | psr::kI);
    set_reg(UC_ARM_REG_SPSR, old);
    // The return address is the next instruction: a Thumb SWI at 0x100 leaves 0x102 in LR, an ARM
    // one 0x104.
    set_reg(UC_ARM_REG_LR, at + (thumb ? 2 : 4));
    set_reg(UC_ARM_REG_PC, vector);
}

UnicornOracle::Outcome UnicornOracle::step() {
    bool thumb = reg(UC_ARM_REG_CPSR) & psr::kT;
    // Taken before the run, since enter needs the address of the instruction itself and the engine
    // may have moved its PC by then.
    std::uint32_t pc = reg(UC_ARM_REG_PC);
    // The hook writes the flag only when an interrupt comes, so a SWI in an earlier step would
    // otherwise still show.
    swi_ = false;
    // The last argument limits the run to one instruction; the zero before it means no time limit.
    uc_err err = uc_emu_start(uc_, pc | (thumb ? 1 : 0), 0xfffffff0, 0, 1);
    if (swi_) {
        enter(Exception::Swi, pc, thumb);
        return Outcome::Swi;
    }
    if (err == UC_ERR_INSN_INVALID) {
        // Unicorn stops before the instruction it does not know.
        enter(Exception::Undefined, pc, thumb);
        return Outcome::Undefined;
    }
    if (err != UC_ERR_OK) {
        // Later steps that succeed leave this text in place, so it describes the last failure and
        // not necessarily the last step.
        error_ = uc_strerror(err);
        return Outcome::Failed;
    }
    return Outcome::Ran;
}

}  // namespace tarvo::test
