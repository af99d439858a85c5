// Input scripts (parsing, errors naming file and line, scheduling on the board's clock) and the
// switch contacts with their bounce.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board.h"
#include "core/elf.h"
#include "core/input_script.h"
#include "devices/buttons.h"
#include "devices/keypad.h"

namespace tarvo {
namespace {

// ---- Contacts ---------------------------------------------------------------------------------

class ContactsTest : public ::testing::Test {
protected:
    void advance_to(Time when) {
        scheduler.run_until(when);
    }
    Scheduler scheduler;
    unsigned changes = 0;
    Contacts contacts{scheduler, 2, [this] { ++changes; }};
};

TEST_F(ContactsTest, ACleanChangeIsOneChange) {
    contacts.set(1, true);
    EXPECT_TRUE(contacts.closed(1));
    EXPECT_FALSE(contacts.closed(0));
    EXPECT_TRUE(contacts.any_closed());
    contacts.set(1, true);
    EXPECT_EQ(changes, 1u) << "asking again for the same state changes nothing";
    EXPECT_EQ(scheduler.next_due(), kNever);
}

TEST_F(ContactsTest, ABouncingChangeTogglesOnThePatternAndRestsWhereItWasGoing) {
    contacts.set_bounce(true);
    for (bool closing : {true, false}) {
        Time start = scheduler.now();
        changes = 0;
        contacts.set(0, closing);
        EXPECT_EQ(contacts.closed(0), closing) << "first touch";
        for (std::size_t k = 0; k < kBounceToggles.size(); ++k) {
            advance_to(start + kBounceToggles[k]);
            EXPECT_EQ(contacts.closed(0), k % 2 == 1 ? closing : !closing) << "toggle " << k;
        }
        EXPECT_EQ(changes, 1 + kBounceToggles.size());
        EXPECT_LE(kBounceToggles.back(), 5 * kMillisecond);
        EXPECT_EQ(scheduler.next_due(), kNever) << "rests after the last toggle";
    }
}

TEST_F(ContactsTest, ANewChangeCancelsTheChatterInProgress) {
    contacts.set_bounce(true);
    contacts.set(0, true);
    advance_to(kBounceToggles[1] + 1);
    contacts.set_bounce(false);
    contacts.set(0, false);
    EXPECT_EQ(scheduler.next_due(), kNever);
    EXPECT_FALSE(contacts.closed(0));
}

TEST_F(ContactsTest, ResetRestsEachContactWhereTheUserPutIt) {
    contacts.set_bounce(true);
    contacts.set(0, true);
    advance_to(kBounceToggles[0]);
    ASSERT_FALSE(contacts.closed(0));
    contacts.reset();
    EXPECT_TRUE(contacts.closed(0));
    EXPECT_EQ(scheduler.next_due(), kNever);
}

// ---- Parsing ----------------------------------------------------------------------------------

TEST(InputScriptTest, ReadsEventsCommentsAndTheBounceDirective) {
    const char *text =
        "# menu, then the game\n"
        "\n"
        "100 press key1   # difficulty 1\n"
        "  250.5 release key1\n"
        "bounce on\n"
        "300 press keyc\n"
        "bounce off # clean again\n"
        "400 release keyc\n"
        "400 press pb-right # at the same time: in line order\n"
        "1.5s release pb-right\n"
        "1600ms press key2\n";
    auto events = parse_input_script(text, "game.in");
    struct Want {
        Time at;
        const char *name;
        bool press, bounce;
    };
    const Want want[] = {
        {100 * kMillisecond, "key1", true, false},
        {250500 * kMicrosecond, "key1", false, false},
        {300 * kMillisecond, "keyc", true, true},
        {400 * kMillisecond, "keyc", false, false},
        {400 * kMillisecond, "pb-right", true, false},
        {1500 * kMillisecond, "pb-right", false, false},
        {1600 * kMillisecond, "key2", true, false},
    };
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].at, want[k].at) << "event " << k;
        EXPECT_EQ(events[k].name, want[k].name) << "event " << k;
        EXPECT_EQ(events[k].press, want[k].press) << "event " << k;
        EXPECT_EQ(events[k].bounce, want[k].bounce) << "event " << k;
    }
}

TEST(InputScriptTest, ABadLineIsReportedWithItsFileAndLine) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"10 press", "in.txt:1: want `<time> press|release <name>` or `bounce on|off`"},
        {"10 press key1 now", "in.txt:1: want `<time> press|release <name>` or `bounce on|off`"},
        {"# fine\n10min press key1",
         "in.txt:2: `10min` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"-5 press key1", "in.txt:1: `-5` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"nan press key1", "in.txt:1: `nan` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"1e20 press key1", "in.txt:1: `1e20` is longer than the longest run (100 days)"},
        // Times never go backwards: a release before its press would leave the key down.
        {"100 press key1\n50 release key1",
         "in.txt:2: 50 ms is before the event on line 1 (100 ms): times never go backwards"},
        {"1s press key1\nbounce on\n# later\n999.5 release key1",
         "in.txt:4: 999.5 ms is before the event on line 1 (1000 ms): times never go backwards"},
        {"10 push key1", "in.txt:1: `push` is neither press nor release"},
        {"\n\n10 press keyg", "in.txt:3: unknown key `keyg` (want key0..keyf, pb-left, pb-right)"},
        {"10 press KEY1", "in.txt:1: unknown key `KEY1` (want key0..keyf, pb-left, pb-right)"},
        {"bounce", "in.txt:1: want `bounce on` or `bounce off`"},
        {"bounce yes", "in.txt:1: want `bounce on` or `bounce off`"},
        {"bounce on off", "in.txt:1: want `bounce on` or `bounce off`"},
        {"10 uart2 \"a\"", "in.txt:1: `uart2` is not a UART (want uart, uart0 or uart1)"},
        {"10 uart", "in.txt:1: want `<time> uart \"text\"`"},
        {"10 uart hello", "in.txt:1: want `<time> uart \"text\"`"},
        {"10 uart \"a\" b", "in.txt:1: want `<time> uart \"text\"`"},
        {"10 uart \"abc", "in.txt:1: the text has no closing quote"},
        {"10 uart \"abc\\\"", "in.txt:1: the text has no closing quote"},
        {"10 uart \"\\t\"", "in.txt:1: unknown escape `\\t` (want \\n, \\r, \\xNN, \\\" or \\\\)"},
        {"10 uart \"\\x4\"", "in.txt:1: `\\x` wants two hexadecimal digits"},
        {"soon uart \"a\"", "in.txt:1: `soon` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"20 press key1\n10 uart \"a\"",
         "in.txt:2: 10 ms is before the event on line 1 (20 ms): times never go backwards"},
    };
    for (const auto &c : cases) {
        try {
            parse_input_script(c.text, "in.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LoadError &e) {
            EXPECT_STREQ(e.what(), c.message) << "for: " << c.text;
        }
    }
}

TEST(InputScriptTest, UartLinesCarryTheirTextWithItsEscapesToTheirUart) {
    auto events = parse_input_script("10 uart \"hello\\r\\n\"\n"
                                     "20 uart0 \"# not a comment\" # a comment\n"
                                     "30 uart1 \"\\x00\\xfF\\\"\\\\\"\n"
                                     "40ms uart \"\"\n",
                                     "in.txt");
    const std::pair<Time, UartText> want[] = {
        {10 * kMillisecond, {0, "hello\r\n"}},
        {20 * kMillisecond, {0, "# not a comment"}},
        {30 * kMillisecond, {1, std::string("\x00\xff\"\\", 4)}},
        {40 * kMillisecond, {0, ""}},
    };
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].at, want[k].first) << "event " << k;
        ASSERT_TRUE(events[k].uart) << "event " << k;
        EXPECT_EQ(*events[k].uart, want[k].second) << "event " << k;
    }
}

TEST(InputScriptTest, AFileIsReadUnderItsOwnName) {
    auto path = std::filesystem::temp_directory_path() / "tarvo_input_script_test.in";
    std::ofstream(path) << "5 press key0\nbounce maybe\n";
    try {
        read_input_script(path);
        ADD_FAILURE() << "accepted a bad line";
    } catch (const LoadError &e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ":2: want `bounce on` or `bounce off`");
    }
    std::filesystem::remove(path);
    EXPECT_THROW(read_input_script(path), LoadError) << "missing file";
}

// ---- Scheduling -------------------------------------------------------------------------------

TEST(InputScriptTest, EventsPressAndReleaseAtTheirTimesWithTheirBounce) {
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

TEST(InputScriptTest, UartLinesHandTheirBytesToTheUartAtTheirTime) {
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
