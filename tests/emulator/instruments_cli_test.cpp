// --profile, --timeline and --coverage on a run of the game: the files a flame-graph viewer, a
// trace viewer and lcov read, and the profile's table on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Runs the emulator once, headless, with a scripted key press, and checks the table it prints and
// the three files it writes. All files go into a directory named after the process, so test
// processes running side by side do not share them. Each output is read whole into a string and
// searched for the records a reader of that format needs.
std::string contents(const fs::path &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstrumentsCli, AGameRunWritesItsProfileTimelineAndCoverage) {
    fs::path dir = fs::temp_directory_path() / ("tarvo-instruments-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Script times are in milliseconds: the key goes down 2 s into the 5 s run. The temporary
    // stream closes at the end of the statement, so the script is complete before the emulator
    // opens it.
    std::ofstream(dir / "play.in") << "2000 press key2\n2100 release key2\n";
    CommandResult r =
        run_command(std::string(TARVO_EMULATOR) + " --headless --run-for 5 --input " + (dir / "play.in").string() +
                    " --uart-out /dev/null --profile " + (dir / "p.folded").string() + " --timeline " +
                    (dir / "t.json").string() + " --coverage " + (dir / "c.info").string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *part : {"self cycles", "total cycles", "IRQ isr_tick", "share of its period", "dummy_move()",
                             "longest with IRQ masked"})
        EXPECT_NE(r.output.find(part), std::string::npos) << part << " in the table:\n" << r.output;

    std::string folded = contents(dir / "p.folded");
    // The newline before and the space after pin the whole stack: nothing stands above main, and
    // the cycle count follows.
    EXPECT_NE(folded.find("\nmain;dispatch_loop();dummy_move() "), std::string::npos) << folded.substr(0, 1000);
    EXPECT_NE(folded.find(";IRQ;isr_tick "), std::string::npos);

    std::string timeline = contents(dir / "t.json");
    EXPECT_TRUE(timeline.starts_with("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[")) << timeline.substr(0, 200);
    // The closing brackets show that the trace was finished, not cut off.
    EXPECT_TRUE(timeline.ends_with("\n]}\n"));
    // Interrupts are drawn on thread 1 and queued handlers on thread 2.
    EXPECT_NE(timeline.find("{\"name\":\"IRQ isr_tick\",\"ph\":\"X\",\"pid\":1,\"tid\":1,"), std::string::npos);
    EXPECT_NE(timeline.find("{\"name\":\"dummy_move()\",\"ph\":\"X\",\"pid\":1,\"tid\":2,"), std::string::npos);
    if (run_command("command -v python3 >/dev/null").status == 0) {
        std::string check = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + (dir / "t.json").string();
        EXPECT_EQ(run_command(check).status, 0) << "the timeline is not valid JSON";
    }

    std::string lcov = contents(dir / "c.info");
    EXPECT_NE(lcov.find("SF:" + std::string(TARVO_SOURCE_DIR) + "/proyecto/main.cpp\n"), std::string::npos);
    // An FNDA count of 0 would mean the function was never entered.
    EXPECT_EQ(lcov.find("FNDA:0,dummy_move\n"), std::string::npos) << "dummy_move ran in the game";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvo::test
