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
//
// Names: key0..key9, keya..keyf, pb-left, pb-right. Times count from reset on the board's clock
// and never go backwards: each event line is at or after the one above it, so the script reads
// in the order it happens (events at one time happen in line order). `bounce` applies by
// position, to the event lines after it. A bad line is reported as `<file>:<line>: <what is
// wrong>`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/time.h"

namespace tarvo {

class Board;

struct InputEvent {
    Time at;
    std::string name;
    bool press;
    bool bounce = false;  // the change chatters
};

// Throws LoadError naming the file and line of a bad line.
std::vector<InputEvent> read_input_script(const std::filesystem::path &path);
std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin);
// Puts the events on the board's clock (relative to reset, so call it right after a reset).
// Each event sets the keypad's and the buttons' bounce as its line asked, then presses or
// releases.
void schedule_input(Board &board, const std::vector<InputEvent> &events);

}  // namespace tarvo
