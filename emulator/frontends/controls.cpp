#include "frontends/controls.h"

namespace tarvo {

std::optional<unsigned> input_for_char(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c == 'z' || c == 'Z')
        return kPushLeft;
    if (c == 'x' || c == 'X')
        return kPushRight;
    return std::nullopt;
}

}  // namespace tarvo
