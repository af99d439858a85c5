// What reaches the board from outside, and where in the run it reached it.
//
// The emulated board is deterministic: the firmware, its assets and these inputs decide the whole
// run. Each input reaches the board at a moment between two instructions, known by its board time
// (every instruction takes time, so the time tells the place), or by the count of instructions
// before it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/input.h"
#include "core/time.h"

namespace tarvo {

// A key or push button pressed (closed) or released.
struct KeyChange {
    Input input;
    bool down;
    bool operator==(const KeyChange &) const = default;
};
inline KeyChange pressed(Input input) { return {input, true}; }
inline KeyChange released(Input input) { return {input, false}; }
// Contact bounce of the keypad and the buttons, for the changes that follow.
struct BounceSetting {
    bool on;
    bool operator==(const BounceSetting &) const = default;
};
// Bytes sent into a UART's receive line (0 or 1).
struct UartBytes {
    unsigned uart;
    std::string bytes;
    bool operator==(const UartBytes &) const = default;
};
// A debugger's write: bytes into memory or a device register, in address order.
struct MemoryWrite {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    bool operator==(const MemoryWrite &) const = default;
};
// A debugger's write of a CPU register, by the debugger's register number.
struct RegisterWrite {
    unsigned number;
    std::uint32_t value;
    bool operator==(const RegisterWrite &) const = default;
};

using OutsideInput = std::variant<KeyChange, BounceSetting, UartBytes, MemoryWrite, RegisterWrite>;

// Where in the run an input came: at the instruction boundary at `time`, or, when
// `inside_block`, before instruction `instruction` (the count decides).
struct Moment {
    Time time = 0;
    std::uint64_t instruction = 0;
    bool inside_block = false;
    bool operator==(const Moment &) const = default;
};

struct TimedInput {
    Moment at;
    OutsideInput input;
    bool operator==(const TimedInput &) const = default;
};

}  // namespace tarvo
