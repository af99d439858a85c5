// An input script put on the board's clock, as the front ends and tests run it.
#pragma once

#include <vector>

#include "formats/input_script.h"

namespace tarvo {

class Board;

// Puts the script's inputs on their way to the board (times and counts from reset, so call it
// right after a reset). Each key change comes with the bounce its line asked for.
void schedule_input(Board &board, const std::vector<InputEvent> &events);

}  // namespace tarvo
