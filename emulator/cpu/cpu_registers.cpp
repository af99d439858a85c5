#include "cpu/cpu_registers.h"

#include <array>

namespace tarvo {

namespace {

using psr::kAbt, psr::kFiq, psr::kIrq, psr::kSvc, psr::kSys, psr::kUnd, psr::kUsr;
constexpr unsigned kCpsr = CpuRegister::kCpsrSlot, kSpsr = CpuRegister::kSpsrSlot;

constexpr std::array kRegisters = {
    CpuRegister{"r0", 0, 0},          CpuRegister{"r1", 0, 1},          CpuRegister{"r2", 0, 2},
    CpuRegister{"r3", 0, 3},          CpuRegister{"r4", 0, 4},          CpuRegister{"r5", 0, 5},
    CpuRegister{"r6", 0, 6},          CpuRegister{"r7", 0, 7},          CpuRegister{"r8", 0, 8},
    CpuRegister{"r9", 0, 9},          CpuRegister{"r10", 0, 10},        CpuRegister{"r11", 0, 11},
    CpuRegister{"r12", 0, 12},        CpuRegister{"sp", 0, 13},         CpuRegister{"lr", 0, 14},
    CpuRegister{"pc", 0, 15},         CpuRegister{"cpsr", 0, kCpsr},    CpuRegister{"spsr", 0, kSpsr},
    CpuRegister{"r8_usr", kUsr, 8},   CpuRegister{"r9_usr", kUsr, 9},   CpuRegister{"r10_usr", kUsr, 10},
    CpuRegister{"r11_usr", kUsr, 11}, CpuRegister{"r12_usr", kUsr, 12}, CpuRegister{"sp_usr", kUsr, 13},
    CpuRegister{"lr_usr", kUsr, 14},  CpuRegister{"r8_fiq", kFiq, 8},   CpuRegister{"r9_fiq", kFiq, 9},
    CpuRegister{"r10_fiq", kFiq, 10}, CpuRegister{"r11_fiq", kFiq, 11}, CpuRegister{"r12_fiq", kFiq, 12},
    CpuRegister{"sp_fiq", kFiq, 13},  CpuRegister{"lr_fiq", kFiq, 14},  CpuRegister{"spsr_fiq", kFiq, kSpsr},
    CpuRegister{"sp_irq", kIrq, 13},  CpuRegister{"lr_irq", kIrq, 14},  CpuRegister{"spsr_irq", kIrq, kSpsr},
    CpuRegister{"sp_svc", kSvc, 13},  CpuRegister{"lr_svc", kSvc, 14},  CpuRegister{"spsr_svc", kSvc, kSpsr},
    CpuRegister{"sp_abt", kAbt, 13},  CpuRegister{"lr_abt", kAbt, 14},  CpuRegister{"spsr_abt", kAbt, kSpsr},
    CpuRegister{"sp_und", kUnd, 13},  CpuRegister{"lr_und", kUnd, 14},  CpuRegister{"spsr_und", kUnd, kSpsr},
};
static_assert(kRegisters[kCpsrNumber].slot == kCpsr && kRegisters[kCoreRegisterCount].slot == kSpsr);

// The mode a banked register is reached in now: its own, or the current one. None for the spsr
// of a mode that has none.
std::optional<std::uint32_t> mode_of(const Cpu &cpu, const CpuRegister &r) {
    std::uint32_t mode = r.mode ? r.mode : psr::mode_of(cpu.cpsr());
    if (r.slot == kSpsr && (mode == kUsr || mode == kSys))
        return std::nullopt;
    return mode;
}

}  // namespace

std::span<const CpuRegister> cpu_registers() { return kRegisters; }

std::optional<unsigned> cpu_register_number(std::string_view name) {
    for (unsigned n = 0; n < kRegisters.size(); ++n)
        if (kRegisters[n].name == name)
            return n;
    return std::nullopt;
}

std::string cpu_register_name(unsigned number) {
    return number < kRegisters.size() ? kRegisters[number].name : "reg" + std::to_string(number);
}

std::optional<std::uint32_t> read_cpu_register(const Cpu &cpu, unsigned n) {
    if (n >= kRegisters.size())
        return std::nullopt;
    const CpuRegister &r = kRegisters[n];
    if (r.slot == kCpsr)
        return cpu.cpsr();
    if (n < kCoreRegisterCount)
        return cpu.r(r.slot);
    auto mode = mode_of(cpu, r);
    if (!mode)
        return 0;
    return r.slot == kSpsr ? cpu.banked_spsr(*mode) : cpu.banked(*mode, r.slot);
}

bool write_cpu_register(Cpu &cpu, unsigned n, std::uint32_t value) {
    if (n >= kRegisters.size())
        return false;
    const CpuRegister &r = kRegisters[n];
    if (r.slot == kCpsr) {
        if (!psr::valid_mode(value))
            return false;
        cpu.set_cpsr(value);
        return true;
    }
    if (n < kCoreRegisterCount) {
        cpu.set_r(r.slot, value);
        return true;
    }
    auto mode = mode_of(cpu, r);
    if (!mode)
        return false;
    if (r.slot == kSpsr)
        cpu.set_banked_spsr(*mode, value);
    else
        cpu.set_banked(*mode, r.slot, value);
    return true;
}

}  // namespace tarvo
