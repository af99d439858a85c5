// Input scripts: parsing, and errors naming file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/elf.h"
#include "formats/input_script.h"

namespace tarvo {
namespace {

// ---- Parsing ----------------------------------------------------------------------------------

TEST(InputScriptTest, ReadsEventsCommentsAndTheBounceDirective) {
    // Eleven lines make seven events: the comment, the blank line and the two bounce directives
    // add none. A bare number is in milliseconds and may have a fraction, so 250.5 becomes 250500
    // us, while the s and ms suffixes name the unit. A bounce directive holds for the lines after
    // it until the next one, so the press of keyc bounces but its release, after bounce off, does
    // not.
    const char *text = "# menu, then the game\n"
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
        Input input;
        bool press, bounce;
    };
    // The two events at 400 ms share a time on purpose: equal times are accepted and must keep the
    // order of their lines, which comparing by index checks.
    const Want want[] = {
        {100 * kMillisecond, Input::Key1, true, false},      {250500 * kMicrosecond, Input::Key1, false, false},
        {300 * kMillisecond, Input::KeyC, true, true},       {400 * kMillisecond, Input::KeyC, false, false},
        {400 * kMillisecond, Input::PushRight, true, false}, {1500 * kMillisecond, Input::PushRight, false, false},
        {1600 * kMillisecond, Input::Key2, true, false},
    };
    // This must be fatal, because the loop indexes want by the number of events and would read
    // past its end if the parser returned too many.
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].at, want[k].at) << "event " << k;
        EXPECT_EQ(events[k].input, OutsideInput(KeyChange{want[k].input, want[k].press})) << "event " << k;
        EXPECT_EQ(events[k].bounce, want[k].bounce) << "event " << k;
    }
}

TEST(InputScriptTest, ABadLineIsReportedWithItsFileAndLine) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"10 press", "in.txt:1: want `press <name>`"},
        {"10 press key1 now", "in.txt:1: want `press <name>`"},
        {"10", "in.txt:1: want an action after the time: press, release, uart, uart1, poke or reg"},
        {"# fine\n10min press key1", "in.txt:2: `10min` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"-5 press key1", "in.txt:1: `-5` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"nan press key1", "in.txt:1: `nan` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"1e20 press key1", "in.txt:1: `1e20` is longer than the longest run (100 days)"},
        // Times never go backwards: a release before its press would leave the key down.
        {"100 press key1\n50 release key1",
         "in.txt:2: 50 ms is before the event on line 1 (100 ms): times never go backwards"},
        {"1s press key1\nbounce on\n# later\n999.5 release key1",
         "in.txt:4: 999.5 ms is before the event on line 1 (1000 ms): times never go backwards"},
        {"10 push key1", "in.txt:1: `push` is not an action (want press, release, uart, uart0, uart1, poke or reg)"},
        {"10 uart hello", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"a\\q\"", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"\\x4\"", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"open", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"@12 poke 0x0c000000 0xabc", "in.txt:1: want `poke 0xADDR 0xBYTES` (two hex digits a byte, in address order)"},
        {"@12 poke 0x10c000000 0xab", "in.txt:1: want `poke 0xADDR 0xBYTES` (two hex digits a byte, in address order)"},
        // Bytes that begin in memory end there, as the debugger's writes do.
        {"@12 poke 0x0c7ffffe 0x11223344", "in.txt:1: poke 0x0c7ffffe: 4 bytes run past the end of RAM at 0x0c7fffff"},
        {"@12 poke 0x001fffff 0x1122", "in.txt:1: poke 0x001fffff: 2 bytes run past the end of ROM at 0x001fffff"},
        {"@12 poke 0xffffffff 0x1122",
         "in.txt:1: poke 0xffffffff: 2 bytes run past the top of the address space (0xffffffff)"},
        {"@12 reg r16 0x1", "in.txt:1: no register `r16` (want r0..r12, sp, lr, pc, cpsr, spsr, sp_irq, ...)"},
        // The status word takes only the core's modes, as the debugger's `P` does.
        {"@100 reg cpsr 0x00000000",
         "in.txt:1: cpsr 0x00000000 holds no mode the core has (want usr, fiq, irq, svc, abt, und or sys in its low "
         "five bits)"},
        {"\n@100 reg cpsr 0x600000d4",
         "in.txt:2: cpsr 0x600000d4 holds no mode the core has (want usr, fiq, irq, svc, abt, und or sys in its low "
         "five bits)"},
        {"@12 reg r1 12", "in.txt:1: `12` is not a 32-bit value (want 0x...)"},
        {"@x reg r1 0x1", "in.txt:1: `@x` is not an instruction count (want @ and a whole number)"},
        {"@20 press key1\n@19 release key1", "in.txt:2: @19 is before the @20 on line 1: counts never go backwards"},
        {"\n\n10 press keyg", "in.txt:3: unknown key `keyg` (want key0..keyf, pb-left, pb-right)"},
        {"10 press KEY1", "in.txt:1: unknown key `KEY1` (want key0..keyf, pb-left, pb-right)"},
        {"bounce", "in.txt:1: want `bounce on` or `bounce off`"},
        {"bounce yes", "in.txt:1: want `bounce on` or `bounce off`"},
        {"bounce on off", "in.txt:1: want `bounce on` or `bounce off`"},
        {"10 uart2 \"a\"", "in.txt:1: `uart2` is not an action (want press, release, uart, uart0, uart1, poke or reg)"},
        {"10 uart", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart hello", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"a\" b", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"abc", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"abc\\\"", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"10 uart \"\\x4\"", "in.txt:1: want `uart \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)"},
        {"soon uart \"a\"", "in.txt:1: `soon` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {"20 press key1\n10 uart \"a\"",
         "in.txt:2: 10 ms is before the event on line 1 (20 ms): times never go backwards"},
    };
    for (const auto &c : cases) {
        // ADD_FAILURE records the failure without leaving the loop, so one accepted line does not
        // hide the results of later cases. An exception of another type is not caught here and
        // ends the test as a failure.
        try {
            parse_input_script(c.text, "in.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LoadError &e) {
            // The STREQ form compares the characters; plain EXPECT_EQ on two C strings would
            // compare their addresses.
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
    // The third text needs its explicit length of 4: its first byte is zero, and a std::string
    // built from the pointer alone would stop there and be empty. An empty text still makes an
    // event.
    const std::pair<Time, UartBytes> want[] = {
        {10 * kMillisecond, {0, "hello\r\n"}},
        {20 * kMillisecond, {0, "# not a comment"}},
        {30 * kMillisecond, {1, std::string("\x00\xff\"\\", 4)}},
        {40 * kMillisecond, {0, ""}},
    };
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].at, want[k].first) << "event " << k;
        // get_if gives null when the event holds another kind of input, so the fatal check has to
        // come before the pointer is used.
        auto *bytes = std::get_if<UartBytes>(&events[k].input);
        ASSERT_TRUE(bytes) << "event " << k;
        EXPECT_EQ(*bytes, want[k].second) << "event " << k;
    }
}

TEST(InputScriptTest, DebuggerWritesUpToTheLastBytesOfMemoryAndAnyValidModeAreTaken) {
    // These are the accepted neighbours of the errors above. Two bytes at 0x0c7ffffe end exactly
    // on the last RAM byte, 0x0c7fffff, and 0x600000df has 0x1f, the sys mode, in its low five
    // bits. The zero that cpsr refuses is allowed in spsr.
    auto events = parse_input_script("@10 poke 0x0c7ffffe 0x1122\n"
                                     "@11 reg cpsr 0x600000df\n"
                                     "@12 reg spsr 0x00000000\n",
                                     "in.txt");
    ASSERT_EQ(events.size(), 3u);
    // The digits are taken in address order, not as a little-endian number: 0x11 goes to
    // 0x0c7ffffe and 0x22 to the byte after it.
    EXPECT_EQ(events[0].input, OutsideInput(MemoryWrite{0x0c7ffffe, {0x11, 0x22}}));
    // Register number 16 stands for cpsr, following r0 to r15.
    EXPECT_EQ(events[1].input, OutsideInput(RegisterWrite{16, 0x600000df}));
    EXPECT_TRUE(std::holds_alternative<RegisterWrite>(events[2].input)) << "a saved status word takes any value";
}

TEST(InputScriptTest, AFileIsReadUnderItsOwnName) {
    auto path = std::filesystem::temp_directory_path() / "tarvo_input_script_test.in";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before it is read; a named stream would still be open and might hold the text in
    // its buffer.
    std::ofstream(path) << "5 press key0\nbounce maybe\n";
    try {
        read_input_script(path);
        ADD_FAILURE() << "accepted a bad line";
    } catch (const LoadError &e) {
        // The prefix is the path as given to the reader, directory included, where the string
        // parser takes its name as an argument.
        EXPECT_EQ(std::string(e.what()), path.string() + ":2: want `bounce on` or `bounce off`");
    }
    // Removing the file cleans up and also sets up the last check: a file that cannot be opened
    // must raise the same LoadError as a bad line.
    std::filesystem::remove(path);
    EXPECT_THROW(read_input_script(path), LoadError) << "missing file";
}

}  // namespace
}  // namespace tarvo
