#include "gdb/gdb_registers.h"

#include <array>
#include <string>

namespace tarvo {

namespace {

using psr::kAbt, psr::kFiq, psr::kIrq, psr::kSvc, psr::kSys, psr::kUnd, psr::kUsr;

// A register a mode hides: its name, the mode that owns it and its number there (kSpsr for the
// saved status word). A mode of 0 is the current mode's own spsr.
constexpr unsigned kSpsr = 16;
struct Banked {
    const char *name;
    std::uint32_t mode;
    unsigned reg;
};

constexpr std::array kBanked = {
    Banked{"spsr", 0, kSpsr},
    Banked{"r8_usr", kUsr, 8},    Banked{"r9_usr", kUsr, 9},   Banked{"r10_usr", kUsr, 10},
    Banked{"r11_usr", kUsr, 11},  Banked{"r12_usr", kUsr, 12}, Banked{"sp_usr", kUsr, 13},
    Banked{"lr_usr", kUsr, 14},
    Banked{"r8_fiq", kFiq, 8},    Banked{"r9_fiq", kFiq, 9},   Banked{"r10_fiq", kFiq, 10},
    Banked{"r11_fiq", kFiq, 11},  Banked{"r12_fiq", kFiq, 12}, Banked{"sp_fiq", kFiq, 13},
    Banked{"lr_fiq", kFiq, 14},   Banked{"spsr_fiq", kFiq, kSpsr},
    Banked{"sp_irq", kIrq, 13},   Banked{"lr_irq", kIrq, 14},  Banked{"spsr_irq", kIrq, kSpsr},
    Banked{"sp_svc", kSvc, 13},   Banked{"lr_svc", kSvc, 14},  Banked{"spsr_svc", kSvc, kSpsr},
    Banked{"sp_abt", kAbt, 13},   Banked{"lr_abt", kAbt, 14},  Banked{"spsr_abt", kAbt, kSpsr},
    Banked{"sp_und", kUnd, 13},   Banked{"lr_und", kUnd, 14},  Banked{"spsr_und", kUnd, kSpsr},
};

bool is_spsr(const Banked &b) { return b.reg == kSpsr; }

std::string build_description() {
    std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>armv4t</architecture>
  <feature name="org.gnu.gdb.arm.core">
)";
    for (const char *name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12"})
        xml += std::string("    <reg name=\"") + name + "\" bitsize=\"32\" type=\"uint32\"/>\n";
    xml += R"(    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="cpsr" bitsize="32"/>
  </feature>
  <feature name="tarvo.arm.banked">
)";
    for (const auto &b : kBanked)
        xml += std::string("    <reg name=\"") + b.name + "\" bitsize=\"32\" type=\"" +
               (is_spsr(b) ? "uint32" : "data_ptr") + "\"/>\n";
    return xml + "  </feature>\n</target>\n";
}

// The mode a banked register is reached in now: its own, or the current one for spsr. None for
// the spsr of a mode that has none.
std::optional<std::uint32_t> mode_of(const Cpu &cpu, const Banked &b) {
    std::uint32_t mode = b.mode ? b.mode : psr::mode_of(cpu.cpsr());
    if (is_spsr(b) && (mode == kUsr || mode == kSys))
        return std::nullopt;
    return mode;
}

}  // namespace

bool valid_mode(std::uint32_t psr) { return psr::valid_mode(psr); }

std::string_view gdb_target_description() {
    static const std::string xml = build_description();
    return xml;
}

std::optional<std::uint32_t> read_gdb_register(Cpu &cpu, unsigned n) {
    if (n < kGdbCpsr)
        return cpu.r(n);
    if (n == kGdbCpsr)
        return cpu.cpsr();
    if (n - kGdbCoreRegisters >= kBanked.size())
        return std::nullopt;
    const Banked &b = kBanked[n - kGdbCoreRegisters];
    auto mode = mode_of(cpu, b);
    if (!mode)
        return 0;
    return is_spsr(b) ? cpu.banked_spsr(*mode) : cpu.banked(*mode, b.reg);
}

bool write_gdb_register(Cpu &cpu, unsigned n, std::uint32_t value) {
    if (n < kGdbCpsr) {
        cpu.set_r(n, value);
        return true;
    }
    if (n == kGdbCpsr) {
        if (!valid_mode(value))
            return false;
        cpu.set_cpsr(value);
        return true;
    }
    if (n - kGdbCoreRegisters >= kBanked.size())
        return false;
    const Banked &b = kBanked[n - kGdbCoreRegisters];
    auto mode = mode_of(cpu, b);
    if (!mode)
        return false;
    if (is_spsr(b))
        cpu.set_banked_spsr(*mode, value);
    else
        cpu.set_banked(*mode, b.reg, value);
    return true;
}

}  // namespace tarvo
