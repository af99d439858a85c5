/*
 * Gives the debugger's register numbers their meaning on the CPU engine. Numbers below
 * kGdbCoreRegisters go straight to the CPU, and the rest index kBanked, which also supplies the
 * names in the description, so the two cannot drift apart. For a banked register, mode_of first
 * decides which mode to use, then in_mode switches cpsr for the one access and puts it back.
 */
#include "gdb/gdb_registers.h"

#include <array>
#include <string>

namespace tarvo {

namespace {

// The low five bits of an ARM status word hold the mode; the flags and the interrupt and Thumb
// bits lie above them.
constexpr std::uint32_t kModeMask = 0x1f;
constexpr std::uint32_t kUsr = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17, kUnd = 0x1b, kSys = 0x1f;

// A register a mode hides: its name, the mode that owns it and the engine's name for it there.
// A mode of 0 is the current mode's own spsr.
struct Banked {
    const char *name;
    std::uint32_t mode;
    // The same engine register serves several entries: the mode in cpsr at the moment of access
    // selects the bank.
    int uc_reg;
};

// The position is the remote number less 17: spsr is 17, r8_usr 18 and sp_usr, at index 6, is 23.
// An entry put in the middle renumbers those after it.
constexpr std::array kBanked = {
    Banked{"spsr", 0, UC_ARM_REG_SPSR},
    Banked{"r8_usr", kUsr, UC_ARM_REG_R8},      Banked{"r9_usr", kUsr, UC_ARM_REG_R9},
    Banked{"r10_usr", kUsr, UC_ARM_REG_R10},    Banked{"r11_usr", kUsr, UC_ARM_REG_R11},
    Banked{"r12_usr", kUsr, UC_ARM_REG_R12},    Banked{"sp_usr", kUsr, UC_ARM_REG_SP},
    Banked{"lr_usr", kUsr, UC_ARM_REG_LR},
    Banked{"r8_fiq", kFiq, UC_ARM_REG_R8},      Banked{"r9_fiq", kFiq, UC_ARM_REG_R9},
    Banked{"r10_fiq", kFiq, UC_ARM_REG_R10},    Banked{"r11_fiq", kFiq, UC_ARM_REG_R11},
    Banked{"r12_fiq", kFiq, UC_ARM_REG_R12},    Banked{"sp_fiq", kFiq, UC_ARM_REG_SP},
    Banked{"lr_fiq", kFiq, UC_ARM_REG_LR},      Banked{"spsr_fiq", kFiq, UC_ARM_REG_SPSR},
    Banked{"sp_irq", kIrq, UC_ARM_REG_SP},      Banked{"lr_irq", kIrq, UC_ARM_REG_LR},
    Banked{"spsr_irq", kIrq, UC_ARM_REG_SPSR},
    Banked{"sp_svc", kSvc, UC_ARM_REG_SP},      Banked{"lr_svc", kSvc, UC_ARM_REG_LR},
    Banked{"spsr_svc", kSvc, UC_ARM_REG_SPSR},
    Banked{"sp_abt", kAbt, UC_ARM_REG_SP},      Banked{"lr_abt", kAbt, UC_ARM_REG_LR},
    Banked{"spsr_abt", kAbt, UC_ARM_REG_SPSR},
    Banked{"sp_und", kUnd, UC_ARM_REG_SP},      Banked{"lr_und", kUnd, UC_ARM_REG_LR},
    Banked{"spsr_und", kUnd, UC_ARM_REG_SPSR},
};

bool is_spsr(const Banked &b) { return b.uc_reg == UC_ARM_REG_SPSR; }

std::string build_description() {
    std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>armv4t</architecture>
  <feature name="org.gnu.gdb.arm.core">
)";
    // No numbers are written in the document, so the debugger counts registers in order of
    // appearance: r0 to r12 are 0 to 12, then sp, lr, pc and cpsr are 13 to 16. The order must
    // match what the read and write functions expect.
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
    // With b.mode 0 and a cpsr of 0x600000d3, the mask leaves 0x13, so spsr means the supervisor
    // mode's.
    std::uint32_t mode = b.mode ? b.mode : cpu.cpsr() & kModeMask;
    if (is_spsr(b) && (mode == kUsr || mode == kSys))
        return std::nullopt;
    return mode;
}

// Runs `access` with the CPU switched to `mode`, and switches it back.
template <typename Access>
void in_mode(Cpu &cpu, std::uint32_t mode, Access access) {
    // The whole word is saved and just the mode bits are replaced, so flags and Thumb state
    // survive. `access` must return normally, since the restore is a plain last step.
    std::uint32_t saved = cpu.cpsr();
    cpu.set_cpsr((saved & ~kModeMask) | mode);
    access();
    cpu.set_cpsr(saved);
}

}  // namespace

bool valid_mode(std::uint32_t psr) {
    switch (psr & kModeMask) {
    case kUsr:
    case kFiq:
    case kIrq:
    case kSvc:
    case kAbt:
    case kUnd:
    case kSys: return true;
    default: return false;
    }
}

std::string_view gdb_target_description() {
    // Built on the first call and kept for the life of the program, which keeps the returned view
    // valid.
    static const std::string xml = build_description();
    return xml;
}

std::optional<std::uint32_t> read_gdb_register(Cpu &cpu, unsigned n) {
    if (n < kGdbCpsr)
        return cpu.r(n);
    if (n == kGdbCpsr)
        return cpu.cpsr();
    // Smaller numbers have returned already, so the unsigned subtraction cannot wrap. The table
    // has 28 entries: 44 is the last number, and 45 gives 28 and is refused.
    if (n - kGdbCoreRegisters >= kBanked.size())
        return std::nullopt;
    const Banked &b = kBanked[n - kGdbCoreRegisters];
    auto mode = mode_of(cpu, b);
    // The register exists though the mode lacks it, so the answer is 0; nullopt would make the
    // stub report an unknown register.
    if (!mode)
        return 0;
    std::uint32_t value = 0;
    in_mode(cpu, *mode, [&] { value = cpu.reg(b.uc_reg); });
    return value;
}

bool write_gdb_register(Cpu &cpu, unsigned n, std::uint32_t value) {
    if (n < kGdbCpsr) {
        cpu.set_r(n, value);
        return true;
    }
    if (n == kGdbCpsr) {
        // Checked before anything is written, so a refused value leaves the CPU as it was. An
        // accepted one may change the bank that later writes to sp and lr reach, which is why the
        // stub's G packet writes cpsr first.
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
    in_mode(cpu, *mode, [&] { cpu.set_reg(b.uc_reg, value); });
    return true;
}

}  // namespace tarvo
