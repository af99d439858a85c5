/*
 * Turns an input script into timed inputs and hands each to the board.
 */
#include "app/input_schedule.h"

#include "board/board.h"

namespace tarvo {

void schedule_input(Board &board, const std::vector<InputEvent> &events) {
    for (auto &input : timed_inputs(events))
        board.receive_at(input.at, std::move(input.input));
}

}  // namespace tarvo
