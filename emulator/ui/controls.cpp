/*
 * Tries the hex digits first, then the two button letters, and yields nothing for other
 * characters.
 */
#include "ui/controls.h"

#include "core/hex.h"

namespace tarvo {

std::optional<Input> input_for_char(char c) {
    if (auto digit = hex_digit(c))
        return key_of(*digit);
    if (c == 'z' || c == 'Z')
        return Input::PushLeft;
    if (c == 'x' || c == 'X')
        return Input::PushRight;
    return std::nullopt;
}

}  // namespace tarvo
