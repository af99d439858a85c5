// The board's inputs as both interactive front ends number and name them, and the keyboard keys
// that work them.
#pragma once

#include <optional>
#include <string>

namespace tarvo {

// The sixteen keypad keys are inputs 0..15 (their hexadecimal digit), then the two push buttons.
inline constexpr unsigned kKeypadKeys = 16, kPushLeft = 16, kPushRight = 17, kInputCount = 18;

// The name the board's press and release take: "key0".."keyf", "pb-left", "pb-right".
std::string input_name(unsigned input);
// The input a typed character works: 0-9 and a-f (either case) the keys of the same digit,
// z and x (either case) the left and the right push button; nothing for any other character.
std::optional<unsigned> input_for_char(char c);

}  // namespace tarvo
