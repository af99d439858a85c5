/*
 * Builds the target description XML on first use from the cpu_registers() table and hands out
 * views of that one string.
 */
#include "gdb/gdb_registers.h"

#include <string>

#include "cpu/cpu_registers.h"

namespace tarvo {

namespace {

// How the debugger shows a register's value.
std::string type_of(const CpuRegister &r) {
    // The SPSR slot is tested before the mode, or a banked status word would come out as a data
    // pointer.
    if (r.slot == CpuRegister::kSpsrSlot || (r.mode == 0 && r.slot < 13))
        return " type=\"uint32\"";
    if (r.slot == 15)
        return " type=\"code_ptr\"";
    if (r.slot == 13 || r.mode != 0)
        return " type=\"data_ptr\"";
    return "";
}

std::string build_description() {
    std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>armv4t</architecture>
  <feature name="org.gnu.gdb.arm.core">
)";
    unsigned n = 0;
    for (const CpuRegister &r : cpu_registers()) {
        // Compared before the increment: with 17 core registers, entries 0 to 16 stay in the core
        // feature and entry 17 opens the banked one.
        if (n++ == kCoreRegisterCount)
            xml += "  </feature>\n  <feature name=\"tarvo.arm.banked\">\n";
        xml += std::string("    <reg name=\"") + r.name + "\" bitsize=\"32\"" + type_of(r) + "/>\n";
    }
    return xml + "  </feature>\n</target>\n";
}

}  // namespace

std::string_view gdb_target_description() {
    static const std::string xml = build_description();
    return xml;
}

}  // namespace tarvo
