// The board's inputs as both interactive front ends number and name them, and the keyboard keys
// that work them.
#pragma once

#include <optional>

#include "core/input.h"

namespace tarvo {

// The front ends number the inputs as Input does: the sixteen keys by their hexadecimal digit,
// then the two push buttons.
inline constexpr unsigned kPushLeft = static_cast<unsigned>(Input::PushLeft);
inline constexpr unsigned kPushRight = static_cast<unsigned>(Input::PushRight);
// The input a typed character works: 0-9 and a-f (either case) the keys of the same digit,
// z and x (either case) the left and the right push button; nothing for any other character.
std::optional<unsigned> input_for_char(char c);

}  // namespace tarvo
