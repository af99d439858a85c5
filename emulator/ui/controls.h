// The board's inputs as both interactive front ends number and name them, and the keyboard keys
// that work them.
#pragma once

#include <optional>

#include "core/input.h"

namespace tarvo {

// The input a typed character works: 0-9 and a-f (either case) the keys of the same digit,
// z and x (either case) the left and the right push button; nothing for any other character.
std::optional<Input> input_for_char(char c);

}  // namespace tarvo
