// The CPU's registers as the debugger sees them: the target description that names them, in
// the numbering of cpu/cpu_registers.h (the g and G packets' block is its first 17).
#pragma once

#include <string_view>

namespace tarvo {

// The target description document (target.xml).
std::string_view gdb_target_description();

}  // namespace tarvo
