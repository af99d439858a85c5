// Hexadecimal text, the one way the emulator writes and reads it: addresses and register values
// in messages ("0x0c100000"), and the digits of the debugger protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

// "0x" and `digits` lower-case digits (8 for a word, 2 for a byte); more if the value needs them.
std::string hex(std::uint64_t value, unsigned digits = 8);

// The value of one hexadecimal digit (either case), or nothing.
inline std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace tarvo
