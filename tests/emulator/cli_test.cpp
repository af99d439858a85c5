// The emulator's command line: exit statuses and messages for runs, bad options and bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

// The emulator with these arguments; its standard error is collected with its output.
CommandResult run(const std::string &args) { return run_command(std::string(TARVO_EMULATOR) + " " + args + " 2>&1"); }

TEST(Cli, AHeadlessRunOfAnyImageEndsWithStatusZero) {
    CommandResult r = run("--headless --elf " + firmware_path("testbench.elf") + " --run-for 0.2");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Cli, AFirmwareInItsFatalErrorLoopEndsTheRunWithStatusThreeAndTheDigit) {
    CommandResult r = run("--headless --elf " + firmware_path("crash.elf") + " --run-for 10");
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("*** ERROR FATAL: ejecutando isr_SWI_dummy"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fatal-error loop showing 0"), std::string::npos) << r.output;
}

TEST(Cli, BadOptionsAndFilesEndWithStatusTwoAndAMessage) {
    struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--frobnicate", "unknown option `--frobnicate`"},
        {"--run-for", "--run-for needs a value"},
        {"--run-for soon", "--run-for: `soon` is not a non-negative number"},
        {"--screenshot-at 100", "want MS:FILE"},
        {"--entry-mode hyp", "unknown mode `hyp`"},
        {"--headless --elf /nonexistent/x.elf --run-for 1", "/nonexistent/x.elf: cannot open the file"},
        {"--headless --elf /etc/hostname --run-for 1", "not an ELF file"},
        {"--headless --elf " + firmware_path("testbench.elf") + " --assets /nonexistent.map --run-for 1",
         "cannot open the load map"},
        {"--headless --elf " + firmware_path("testbench.elf") + " --input /nonexistent.txt --run-for 1",
         "cannot open the input script"},
    };
    for (const auto &c : cases) {
        CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
}  // namespace tarvo::test
