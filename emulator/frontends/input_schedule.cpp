/*
 * Queues one scheduler event per script entry, each holding its own copy because the vector may be
 * gone when it fires.
 */
#include "frontends/input_schedule.h"

#include "board.h"
#include "devices/buttons.h"
#include "devices/keypad.h"

namespace tarvo {

void schedule_input(Board &board, const std::vector<InputEvent> &events) {
    for (const auto &e : events)
        board.scheduler().at(e.at, [&board, e] {
            // A UART entry returns here, so it leaves the bounce settings as they were.
            if (e.uart)
                return board.uart_receive(e.uart->uart, e.uart->bytes);
            board.keypad().set_bounce(e.bounce);
            board.buttons().set_bounce(e.bounce);
            board.set_input(e.input, e.press);
        });
}

}  // namespace tarvo
