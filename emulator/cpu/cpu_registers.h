// The CPU's registers in one numbering, the one the debugger's target description, the `reg`
// lines of input scripts and the state digest all use.
//
// Numbers 0-16 are the core's r0-r15 and cpsr. From 17 on come the registers a mode hides: the
// current mode's spsr, then the user bank's r8-r12, sp and lr, the FIQ bank's r8-r12, and sp, lr
// and spsr of each exception mode. Reading a banked register changes nothing.
//
// The status word is only written with a mode the core has (usr, fiq, irq, svc, abt, und, sys):
// any other is refused, since the core cannot run in it. A saved status word takes any value,
// as on the core (a debugger writes back what it read). The user and system modes have no
// spsr: it reads 0 there and a write is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cpu/cpu.h"

namespace tarvo {

// One register: its name, the mode whose bank holds it (0: the current mode's) and its number
// in that bank (0-15, or kSpsrSlot for the saved status word, kCpsrSlot for the status word).
struct CpuRegister {
    static constexpr unsigned kCpsrSlot = 16, kSpsrSlot = 17;
    const char *name;
    std::uint32_t mode;
    unsigned slot;
};

inline constexpr unsigned kCoreRegisterCount = 17;  // r0-r15 and cpsr
inline constexpr unsigned kCpsrNumber = 16;

// Every register, in the order of its number.
std::span<const CpuRegister> cpu_registers();
inline unsigned cpu_register_count() { return static_cast<unsigned>(cpu_registers().size()); }
// The number of the register called `name`, if there is one.
std::optional<unsigned> cpu_register_number(std::string_view name);
// The name of the register numbered `number` (`reg<number>` for a number with none).
std::string cpu_register_name(unsigned number);
// The register numbered `n`, or nullopt if there is none.
std::optional<std::uint32_t> read_cpu_register(const Cpu &cpu, unsigned n);
// False if there is no such register or the value is refused.
bool write_cpu_register(Cpu &cpu, unsigned n, std::uint32_t value);

}  // namespace tarvo
