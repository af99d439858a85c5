// An input script on the board's clock: each press and release at its time, with the bounce
// its line asked for.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/buttons.h"
#include "devices/contacts.h"
#include "devices/keypad.h"
#include "frontends/input_schedule.h"

namespace tarvo {
namespace {

TEST(InputSchedule, EventsPressAndReleaseAtTheirTimesWithTheirBounce) {
    Board board;
    schedule_input(board, parse_input_script("bounce on\n10 press key5\nbounce off\n20 press pb-left\n"
                                             "30 release key5\n",
                                             "in.txt"));
    auto at = [&board](Time when) {
        board.scheduler().run_until(when);
    };
    at(10 * kMillisecond - 1);
    EXPECT_FALSE(board.keypad().key_down(5));
    at(10 * kMillisecond);
    EXPECT_TRUE(board.keypad().key_down(5));
    at(10 * kMillisecond + kBounceToggles[0]);
    EXPECT_FALSE(board.keypad().key_down(5)) << "bounces: its line said so";
    at(20 * kMillisecond);
    EXPECT_TRUE(board.keypad().key_down(5));
    EXPECT_TRUE(board.buttons().button_down(0));
    at(30 * kMillisecond + kBounceToggles[0]);
    EXPECT_FALSE(board.keypad().key_down(5)) << "a clean release stays open";
}


TEST(InputSchedule, UartLinesHandTheirBytesToTheUartAtTheirTime) {
    Board board;
    schedule_input(board, parse_input_script("10 uart \"ab\"\n20 uart1 \"xyz\"\n", "in.txt"));
    board.scheduler().run_until(10 * kMillisecond - 1);
    EXPECT_EQ(board.uart_pending(0), 0u);
    board.scheduler().run_until(10 * kMillisecond);
    EXPECT_EQ(board.uart_pending(0), 2u) << "on their way to UART0";
    board.scheduler().run_until(20 * kMillisecond);
    EXPECT_EQ(board.uart_pending(1), 3u) << "on their way to UART1";
}

}  // namespace
}  // namespace tarvo
