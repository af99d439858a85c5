// `monitor profile`: started, it counts while the board runs; stopped, it holds still; shown,
// it is the table a run with --profile ends with.
#include <gtest/gtest.h>

#include "board/board.h"
#include "gdb/gdb_monitor.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

// Drives the profile command through run_monitor_command on a call-tree firmware and checks the
// answer in each state it can be in: before a start, after a stop and on a second start. One
// MonitorProfile is handed to these commands, so the table shown after the stop can be compared
// with one shown after the board has run on.
TEST(GdbProfileTest, StartsStopsAndShowsTheProfileOfTheBoardTimeBetween) {
    KeptBoard board;
    board.load_elf(firmware_path("call_tree.elf"));
    board.reset();
    MonitorProfile profile(board);
    auto monitor = [&](const char *command) { return run_monitor_command(board, board.history, command, &profile); };
    EXPECT_NE(monitor("profile show").find("none yet"), std::string::npos);
    EXPECT_NE(monitor("profile stop").find("not running"), std::string::npos);
    EXPECT_NE(monitor("profile start").find("started"), std::string::npos);
    board.run_for(5 * kSecond);
    EXPECT_NE(monitor("profile stop").find("stopped"), std::string::npos);
    std::string shown = monitor("profile show");
    for (const char *part : {"self cycles", "total cycles", "IRQ tick_isr", "longest with IRQ masked"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in\n" << shown;
    board.reset();
    board.run_for(kSecond);
    EXPECT_EQ(monitor("profile show"), shown) << "a stopped profile counts nothing more";
    EXPECT_NE(monitor("profile start").find("afresh"), std::string::npos);
    EXPECT_NE(monitor("profile").find("want start, stop or show"), std::string::npos);
    // The call leaves out the profile argument, so the command is refused here although the test
    // holds a profile that has just been started.
    EXPECT_NE(run_monitor_command(board, board.history, "profile show").find("not available"), std::string::npos);
    EXPECT_NE(monitor("help").find("profile start|stop|show"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::test
