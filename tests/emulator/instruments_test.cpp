// The profiler and the coverage collector on the board: attached, they leave the run exactly as
// it was; on an image of known calls they find its stacks, its queued handlers, its interrupts
// and the lines it ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "board/board.h"
#include "core/input.h"
#include "instruments/coverage.h"
#include "instruments/lcov.h"
#include "instruments/line_table.h"
#include "instruments/profiler.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

// Everything a run shows outside: each event with its instant and instruction count, the
// console, the final state.
struct Outside {
    // For each event, the time it was due, the time it was run and the instructions executed by
    // then. A run that keeps the order of events but shifts one of them still compares unequal.
    std::vector<std::tuple<Time, Time, std::uint64_t>> events;
    std::string console;
    std::uint64_t instructions = 0, digest = 0;
    Time end = 0;
    bool operator==(const Outside &) const = default;
};

// The game from reset: medium difficulty picked, a few moves, a button, 6 s of board time.
Outside play_game(bool observed) {
    KeptBoard board;
    board.load_elf(firmware_path("game.elf"));
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    Outside run;
    // Set before reset, so that the events of the start are compared too.
    board.scheduler().set_observer(
        [&](Time due, Scheduler::EventId) { run.events.emplace_back(due, board.now(), board.instructions()); });
    // Left empty in the plain run. They can be filled only after load_elf, because both are built
    // from the board's image.
    std::optional<Profiler> profiler;
    std::optional<Coverage> coverage;
    if (observed) {
        profiler.emplace(board.image(), board.cpu(), board.scheduler());
        coverage.emplace(board.image());
        board.add_observer(*profiler);
        board.add_observer(*coverage);
    }
    board.reset();
    board.run_for(2 * kSecond);
    // Each key is down for 150 ms and up for 350 ms, so the four take 2 s; with 2 s before and 2 s
    // after, that makes the 6 s.
    for (Input key : {Input::Key2, Input::KeyC, Input::KeyD, Input::PushRight}) {
        board.receive(pressed(key));
        board.run_for(150 * kMillisecond);
        board.receive(released(key));
        board.run_for(350 * kMillisecond);
    }
    board.run_for(2 * kSecond);
    if (observed) {
        // Without this, a profiler that was never called would pass the comparison of the two runs
        // unnoticed.
        EXPECT_GT(profiler->total_cycles(), 0u);
    }
    run.console = board.console();
    run.instructions = board.instructions();
    run.digest = board.state_digest();
    run.end = board.now();
    return run;
}

TEST(InstrumentsTest, ObservedRunIsTheSameRunEventForEvent) {
    Outside plain = play_game(false), observed = play_game(true);
    // Fatal, because the loop below indexes both lists by the size of the first.
    ASSERT_EQ(plain.events.size(), observed.events.size());
    for (std::size_t i = 0; i < plain.events.size(); ++i)
        ASSERT_EQ(plain.events[i], observed.events[i]) << "event " << i << " moved under observation";
    EXPECT_EQ(plain.console, observed.console);
    EXPECT_EQ(plain.instructions, observed.instructions);
    EXPECT_EQ(plain.digest, observed.digest);
    EXPECT_EQ(plain.end, observed.end);
}

TEST(InstrumentsTest, GoingBackIsNoPartOfTheObservedRun) {
    KeptBoard board;
    board.load_elf(firmware_path("call_tree.elf"));
    Profiler profiler(board.image(), board.cpu(), board.scheduler());
    board.add_observer(profiler);
    board.reset();
    board.run_for(1500 * kMillisecond);
    std::uint64_t cycles = profiler.total_cycles();
    // Stepping back runs the board again up to the previous instruction. The profiler must neither
    // count that second run nor take off the cycles of the instruction undone, so the total stays
    // exactly equal.
    ASSERT_EQ(board.history.reverse_step(), History::Reverse::Done);
    EXPECT_EQ(profiler.total_cycles(), cycles) << "the run again to the instruction before was counted";
    board.run_for(kMillisecond);
    EXPECT_GT(profiler.total_cycles(), cycles) << "observing goes on after going back";
}

// The call-tree image runs to the end of main with the profiler and the coverage attached.
class CallTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The observers are attached before reset so that they see the run from its first
        // instruction, and finish() comes last, before a test reads any totals. If main has not
        // returned, the fatal assertion keeps the test body from running on half a run.
        board.add_observer(profiler);
        board.add_observer(coverage);
        board.reset();
        board.run_for(5 * kSecond);
        ASSERT_TRUE(board.firmware_exit()) << "main did not return";
        profiler.finish();
    }
    // The order of these members matters, as they are initialised from top to bottom: the board
    // first, then the profiler, whose first argument loads the image into that board, then the
    // coverage, which takes the image already loaded. With coverage above profiler it would be
    // built from a board with no image.
    KeptBoard board;
    Profiler profiler{load_image(), board.cpu(), board.scheduler()};
    Coverage coverage{board.image()};

    // The profiler and the coverage need the image's symbols before the board has them.
    const ElfImage &load_image() {
        board.load_elf(firmware_path("call_tree.elf"));
        return board.image();
    }
};

TEST_F(CallTreeTest, FoldedStacksFollowCallsRecursionQueuedHandlersAndTheInterrupt) {
    auto folded = profiler.folded();
    std::set<std::string> own;  // the stacks that end in the image's own functions
    std::uint64_t sum = 0;
    // Only the last function of a stack is matched, between a semicolon or the start and the end
    // of the text. never_called is in the list so that a stack ending in it would break the
    // comparison below.
    const std::regex mine(
        "(^|;)(leaf|middle|recurse|first_handler|second_handler|last_handler|tick_isr|never_called)$");
    for (const auto &[stack, cycles] : folded) {
        sum += cycles;
        if (std::regex_search(stack, mine))
            own.insert(stack);
    }
    // The recursion gives one stack for each depth, four in all for recurse(3). The interrupt's
    // handler may appear only directly under main's IRQ entry.
    EXPECT_EQ(own, (std::set<std::string>{"main;middle", "main;middle;leaf", "main;recurse", "main;recurse;recurse",
                                          "main;recurse;recurse;recurse", "main;recurse;recurse;recurse;recurse",
                                          "main;dispatch_loop();first_handler", "main;dispatch_loop();second_handler",
                                          "main;dispatch_loop();last_handler", "main;IRQ;tick_isr"}));
    // The sum takes in the stacks left out of `own` as well.
    EXPECT_EQ(sum, profiler.total_cycles()) << "every cycle counts in exactly one stack";
}

TEST_F(CallTreeTest, CountsQueuedHandlersAndEachInterruptTaken) {
    const auto &queued = profiler.queued_handlers();
    ASSERT_EQ(queued.size(), 3u) << "the queue's own functions, called directly, are no handlers";
    EXPECT_EQ(queued.at("first_handler").count, 2u);
    EXPECT_EQ(queued.at("second_handler").count, 1u);
    EXPECT_EQ(queued.at("last_handler").count, 1u);
    const auto &irqs = profiler.interrupts();
    ASSERT_EQ(irqs.count("IRQ tick_isr"), 1u);
    const auto &tick = irqs.at("IRQ tick_isr");
    // The image's own counter in RAM is the second opinion on how many interrupts were taken.
    EXPECT_EQ(tick.count, board.read32(board.symbol("ticks")));
    EXPECT_LE(tick.min, tick.max);
    // N interrupts have N - 1 periods between the first and the last: 101 of them spread over 100
    // ms give 1 ms each. The tolerance is one hundredth of a millisecond.
    EXPECT_NEAR(to_ms(tick.last - tick.first) / static_cast<double>(tick.count - 1), 1.0, 0.01)
        << "the tick is opened at 1000 per second";
    EXPECT_NE(profiler.summary().find("IRQ tick_isr"), std::string::npos);
}

TEST_F(CallTreeTest, FunctionTotalsCountARecursionOnce) {
    auto functions = profiler.functions();
    auto find = [&](const std::string &name) {
        // EXPECT_NE does not leave the lambda, so a missing name must not be dereferenced; it
        // yields an empty Function and the caller's comparison goes on from there.
        auto f = std::find_if(functions.begin(), functions.end(), [&](auto &g) { return g.name == name; });
        EXPECT_NE(f, functions.end()) << name;
        return f == functions.end() ? Profiler::Function{} : *f;
    };
    auto folded = profiler.folded();
    // Adds each stack that begins with the recursion once, whatever its depth. A total that added
    // a stack's cycles for each recurse in it would count the deepest stack four times and come
    // out larger than this sum.
    std::uint64_t recursion = 0;
    for (const auto &[stack, cycles] : folded)
        if (stack.starts_with("main;recurse"))
            recursion += cycles;
    EXPECT_EQ(find("recurse").total, recursion);
    EXPECT_EQ(find("middle").total, folded["main;middle"] + folded["main;middle;leaf"]);
    // Everything but the monitor's stack hangs under main, the interrupt and the queued handlers
    // included.
    EXPECT_EQ(find("main").total, profiler.total_cycles() - folded["monitor"]);
}

// The line of the image's source carrying `mark`.
unsigned line_marked(const std::string &mark) {
    // Looking the line up by its mark lets the image's source be edited without changing numbers
    // here. Counting starts at 1, as line numbers in debugging information do.
    std::ifstream source(std::string(TARVO_SOURCE_DIR) + "/tests/emulator/image/call_tree.cpp");
    std::string text;
    for (unsigned n = 1; std::getline(source, text); ++n)
        if (text.find("// line: " + mark) != std::string::npos)
            return n;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and 0 returned.
    ADD_FAILURE() << "no line marked `" << mark << "`";
    return 0;
}

TEST_F(CallTreeTest, LcovCountsTheLinesAndFunctionsTheRunReached) {
    std::ostringstream out;
    write_lcov(out, read_elf_line_table(firmware_path("call_tree.elf")), board.image(), coverage, "call_tree");
    std::string lcov = out.str();
    auto record = lcov.find("SF:" + std::string(TARVO_SOURCE_DIR) + "/tests/emulator/image/call_tree.cpp\n");
    ASSERT_NE(record, std::string::npos) << lcov.substr(0, 2000);
    // Only this source's record is searched; a line of the same number in another file could
    // otherwise satisfy a case.
    std::string file = lcov.substr(record, lcov.find("end_of_record", record) - record);
    struct Case {
        std::string line;
        const char *why;
    };
    const Case cases[] = {
        {"DA:" + std::to_string(line_marked("leaf loop")) + ",30", "leaf's loop runs 10 and 20 times"},
        {"DA:" + std::to_string(line_marked("never called")) + ",0", "nothing calls never_called"},
        {"FNDA:4,recurse", "recurse(3) enters it four times"},
        {"FNDA:2,first_handler", "the queue holds it twice"},
        {"FNDA:0,never_called", "nothing calls it"},
    };
    // The newline ends the number, so that a count of 300 does not pass for 30.
    for (const auto &c : cases)
        EXPECT_NE(file.find(c.line + "\n"), std::string::npos) << c.line << ": " << c.why;
    EXPECT_NE(lcov.find("TN:call_tree"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::test
