/*
 * Formats a number as zero-padded hexadecimal text: 42 with 4 digits gives "0x002a".
 */
#include "core/hex.h"

#include <cstdio>

namespace tarvo {

std::string hex(std::uint64_t value, unsigned digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(digits), static_cast<unsigned long long>(value));
    return text;
}

}  // namespace tarvo
