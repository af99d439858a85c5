// Input scripts: presses and releases of the keypad's keys and the push buttons at board times.
// One event per line, `<ms> press|release <name>`, names key0..keyf, pb-left, pb-right; `#`
// starts a comment. Times count from reset, on the board's clock.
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
};

// Throws LoadError naming the file and line of a bad event.
std::vector<InputEvent> read_input_script(const std::filesystem::path &path);
std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin);
// Puts the events on the board's clock (relative to reset, so call it right after a reset).
void schedule_input(Board &board, const std::vector<InputEvent> &events);

}  // namespace tarvo
