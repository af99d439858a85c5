// Input scripts: presses and releases of the keypad's keys and the push buttons at board times.
//
// Script syntax, one item per line; `#` starts a comment that runs to the end of the line, and
// blank lines are skipped:
//
//     <ms> press <name>      the contact closes <ms> milliseconds after reset (decimals allowed)
//     <ms> release <name>    the contact opens again
//     bounce on              the events on the lines below chatter for a few ms when they change
//     bounce off             ... and no longer do (the default)
//
// Names: key0..key9, keya..keyf, pb-left, pb-right. Times count from reset on the board's clock
// and need not be in order; `bounce` applies by position, to the event lines after it. A bad
// line is reported as `<file>:<line>: <what is wrong>`.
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
