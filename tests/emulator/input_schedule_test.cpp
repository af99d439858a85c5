// An input script on the board's clock: each press and release at the first block boundary at or
// after its time, with the bounce its line asked for.
#include <gtest/gtest.h>

#include "app/input_schedule.h"
#include "board/board.h"
#include "devices/buttons.h"
#include "devices/contacts.h"
#include "devices/keypad.h"
#include "testbench.h"

namespace tarvo {
using test::KeptBoard;
namespace {

// Both tests parse a script, hand it to the board with schedule_input and let board time run,
// since the inputs take effect during run_for. The first samples the keypad and button contacts
// just before and after each event; the second reads back what the board's history recorded.
TEST(InputSchedule, EventsPressAndReleaseAtTheirTimesWithTheirBounce) {
    KeptBoard board;
    board.load_elf(test::firmware_path("testbench.elf"));
    board.reset();
    schedule_input(board, parse_input_script("bounce on\n10 press key5\nbounce off\n20 press pb-left\n"
                                             "30 release key5\n",
                                             "in.txt"));
    // Takes an absolute board time and runs the difference, so the calls below must go forward in
    // time.
    auto at = [&board](Time when) { board.run_for(when - board.now()); };
    const Time settle = 100 * kMicrosecond;  // past the boundary the input comes at
    at(10 * kMillisecond - settle);
    EXPECT_FALSE(board.keypad().key_down(5));
    at(10 * kMillisecond + settle);
    EXPECT_TRUE(board.keypad().key_down(5));
    // The bounce opens the contact again at its first toggle; the sample must fall before the
    // second one closes it.
    at(10 * kMillisecond + kBounceToggles[0] + settle);
    EXPECT_FALSE(board.keypad().key_down(5)) << "bounces: its line said so";
    at(20 * kMillisecond + settle);
    EXPECT_TRUE(board.keypad().key_down(5));
    EXPECT_TRUE(board.buttons().button_down(0));
    // A bouncing release would read closed again at this instant.
    at(30 * kMillisecond + kBounceToggles[0] + settle);
    EXPECT_FALSE(board.keypad().key_down(5)) << "a clean release stays open";
    // The bounce switches are recorded as inputs too, so the press of key5 is at index 1.
    ASSERT_EQ(board.history.inputs().size(), 5u) << "bounce on, press, bounce off, press, release";
    EXPECT_EQ(board.history.inputs()[1].input, OutsideInput(pressed(Input::Key5)));
    EXPECT_GE(board.history.inputs()[1].at.time, 10 * kMillisecond);
}

TEST(InputSchedule, UartLinesHandTheirBytesToTheUartAtTheirTime) {
    KeptBoard board;
    schedule_input(board, parse_input_script("10 uart \"ab\"\n20 uart1 \"xyz\"\n", "in.txt"));
    board.run_for(30 * kMillisecond);
    std::vector<std::pair<Time, UartBytes>> got;
    for (const auto &h : board.history.inputs())
        if (auto *bytes = std::get_if<UartBytes>(&h.input))
            got.emplace_back(h.at.time, *bytes);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(got[0].first, 10 * kMillisecond);
    EXPECT_LT(got[0].first, 11 * kMillisecond) << "at a block boundary soon after its time";
    // A plain `uart` means channel 0, and a quoted string arrives as one input, not one per
    // character.
    EXPECT_EQ(got[0].second, (UartBytes{0, "ab"}));
    EXPECT_GE(got[1].first, 20 * kMillisecond);
    EXPECT_EQ(got[1].second, (UartBytes{1, "xyz"}));
}

}  // namespace
}  // namespace tarvo
