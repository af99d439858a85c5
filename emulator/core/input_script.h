// Input scripts: presses and releases of the keypad's keys and the push buttons at board times.
//
// Script syntax, one item per line; `#` starts a comment that runs to the end of the line, and
// blank lines are skipped:
//
//     <time> press <name>    the contact closes at <time> after reset: plain milliseconds
//                            (decimals allowed) or with a unit, `1.5s`, `1500ms`
//     <time> release <name>  the contact opens again
//     bounce on              the events on the lines below chatter for a few ms when they change
//     bounce off             ... and no longer do (the default)
//     <time> uart "text"     UART0 receives the text from <time> on, at its line's rate;
//                            `uart0` and `uart1` name the UART; escapes \n, \r, \xNN, \" and a
//                            doubled backslash
//
// Names: key0..key9, keya..keyf, pb-left, pb-right. Times count from reset on the board's clock
// and never go backwards: each event line is at or after the one above it, so the script reads
// in the order it happens (events at one time happen in line order). `bounce` applies by
// position, to the event lines after it. A bad line is reported as `<file>:<line>: <what is
// wrong>`. A `#` inside a quoted text is part of the text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/time.h"

namespace tarvo {

// The bytes of a `uart` line and the UART they go to.
struct UartText {
    unsigned uart = 0;
    std::string bytes;
    bool operator==(const UartText &) const = default;
};

struct InputEvent {
    Time at;
    Input input;
    bool press;
    bool bounce = false;  // the change chatters
    std::optional<UartText> uart;  // a `uart` line, which presses nothing
};

// Throws LoadError naming the file and line of a bad line.
std::vector<InputEvent> read_input_script(const std::filesystem::path &path);
std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin);

}  // namespace tarvo
