// The CPU registers as the debugger sees them: their remote numbers, the target description
// that names them, and reading and writing them by number.
//
// Numbers 0-16 are the core's r0-r15 and cpsr (the org.gnu.gdb.arm.core feature, and the g and G
// packets' block). From 17 on, a feature of its own holds the registers a mode hides: the
// current mode's spsr, then the user bank's r8-r12, sp and lr, the FIQ bank's r8-r12, and sp, lr
// and spsr of each exception mode. Reading a banked register changes nothing.
//
// The status word is only written with a mode the core has (usr, fiq, irq, svc, abt, und, sys):
// any other is refused, since the core cannot run in it. A saved status word takes any value,
// as on the core (the debugger writes back what it read). The user and system modes have no
// spsr: it reads 0 there and a write is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cpu/cpu.h"

namespace tarvo {

inline constexpr unsigned kGdbCoreRegisters = 17;  // r0-r15 and cpsr
inline constexpr unsigned kGdbCpsr = 16;

// The target description document (target.xml).
std::string_view gdb_target_description();
// The register numbered `n`, or nullopt if there is none.
std::optional<std::uint32_t> read_gdb_register(Cpu &cpu, unsigned n);
// False if there is no such register or the value is refused.
bool write_gdb_register(Cpu &cpu, unsigned n, std::uint32_t value);
// Whether `psr` holds a mode the core has.
bool valid_mode(std::uint32_t psr);

}  // namespace tarvo
