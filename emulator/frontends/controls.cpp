/*
 * Turns a typed character into the number of a board input, trying the hexadecimal digits before
 * the push-button letters.
 */
#include "frontends/controls.h"

#include "core/hex.h"

namespace tarvo {

std::optional<unsigned> input_for_char(char c) {
    if (auto digit = hex_digit(c))
        return digit;
    if (c == 'z' || c == 'Z')
        return kPushLeft;
    if (c == 'x' || c == 'X')
        return kPushRight;
    return std::nullopt;
}

}  // namespace tarvo
