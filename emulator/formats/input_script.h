// Input scripts: what reaches the board from outside, at board times or at instructions.
//
// Script syntax, one item per line; `#` starts a comment that runs to the end of the line (outside
// a quoted text), and blank lines are skipped:
//
//     <time> press <name>        the contact closes at <time> after reset: plain milliseconds
//                                (decimals allowed) or with a unit, `1.5s`, `1500ms`
//     <time> release <name>      the contact opens again
//     <time> uart "text"         the bytes arrive on UART0's receive line (`uart1`: UART1); the
//                                text takes \n, \r, \t, \", \\ and \xNN
//     <time> poke 0xADDR 0xHEX   a debugger writes the bytes (two hex digits each, in address
//                                order) to memory or a device register; bytes that begin in
//                                ROM, RAM or SRAM end there
//     <time> reg NAME 0xVALUE    a debugger writes a CPU register (the debugger's names: r0..r12,
//                                sp, lr, pc, cpsr, spsr, r8_usr, sp_irq, spsr_svc, ...); cpsr
//                                only with a mode the core has, as the debugger's write
//     @<n> <action> ...          any of the above with the CPU stopped inside a block, before
//                                instruction <n> (a count from reset), as a debugger leaves it
//     bounce on                  the key changes on the lines below chatter for a few ms
//     bounce off                 ... and no longer do (the default)
//
// Names: key0..key9, keya..keyf, pb-left, pb-right. Times count from reset on the board's clock
// and never go backwards, nor do instruction counts: the script reads in the order it happens
// (items at one time happen in line order). An item at a time reaches the board at the first
// instruction boundary at or after it, once the board's own events there have run. `bounce` applies
// by position, to the key changes after it. A bad line is reported as `<file>:<line>: <what is
// wrong>`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/outside_input.h"
#include "core/time.h"

namespace tarvo {

// The bytes of a `uart` line and the UART they go to.
struct UartText {
    unsigned uart = 0;
    std::string bytes;
    bool operator==(const UartText &) const = default;
};

struct InputEvent {
    Time at = 0;                               // a boundary item's board time
    std::optional<std::uint64_t> instruction;  // an `@n` item's instruction count
    OutsideInput input;
    bool bounce = false;  // a key change chatters
};

// Throws LoadError naming the file and line of a bad line.
std::vector<InputEvent> read_input_script(const std::filesystem::path &path);
std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin);

// The events as inputs at their moments, each key change after the bounce setting its line asked
// for.
std::vector<TimedInput> timed_inputs(const std::vector<InputEvent> &events);
// The script line that replays `input` where it came.
std::string script_line(const TimedInput &input);
// A board time as a script writes it: milliseconds, exact to the picosecond ("1500", "12.5").
std::string script_time(Time t);

}  // namespace tarvo
