// The CPU registers by the names the debugger gives them (its target description), for the
// `reg` lines of input scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// The debugger's number of the register called `name`, if there is one.
std::optional<unsigned> register_number(std::string_view name);
// The name of the register numbered `number` (`reg<number>` for a number with none).
std::string register_name(unsigned number);
// How many registers the debugger numbers.
unsigned register_count();

}  // namespace tarvo
