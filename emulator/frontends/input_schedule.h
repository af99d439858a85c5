// An input script put on the board's clock, as the front ends and tests run it.
#pragma once

#include <vector>

#include "core/input_script.h"

namespace tarvo {

class Board;

// Puts the events on the board's clock (times from reset, so call it right after a reset).
// Each event sets the keypad's and the buttons' bounce as its line asked, then presses or
// releases; a `uart` line hands its bytes to the board's UART input.
void schedule_input(Board &board, const std::vector<InputEvent> &events);

}  // namespace tarvo
