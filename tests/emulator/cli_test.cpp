// The emulator's command line: the forms of the options and their errors, the checks of every
// file before a run, outputs that fail during a run, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "command.h"
#include "formats/png.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// The emulator with these arguments; its standard error is collected with its output.
CommandResult run(const std::string &args) { return run_command(std::string(TARVO_EMULATOR) + " " + args + " 2>&1"); }

// Single quotes keep the shell from splitting the path at a space or expanding a character in it.
// The path itself must hold no single quote, which would end the quoting early.
std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// ---- Parsing ----------------------------------------------------------------------------------

TEST(Options, EachFormOfAnOptionMeansTheSame) {
    // Each row is a command line already split into arguments, with the check its parsed options
    // must pass. parse_options is called directly, with no shell or child process in between.
    struct Case {
        std::vector<std::string> args;
        std::function<void(const Options &)> check;
    };
    // A bare number takes the unit of its option: `--run-for 5` is five seconds, while the 250 in
    // `--screenshot-at 250:a.png` is 250 ms. A suffix of s or ms replaces that default, so 1500ms
    // means the same to both.
    const Case cases[] = {
        {{},
         [](const Options &o) {
             // An empty optional stands for an option that was not given. For uart_out it is also
             // what an explicit `-` leaves in a later row, so the field cannot tell these two
             // apart.
             EXPECT_FALSE(o.elf);
             EXPECT_EQ(o.front_end, FrontEnd::Automatic);
             EXPECT_FALSE(o.run_for);
             EXPECT_FALSE(o.uart_out);
         }},
        {{"--run-for", "5"}, [](const Options &o) { EXPECT_EQ(o.run_for, 5 * kSecond); }},
        {{"--run-for=0.25"}, [](const Options &o) { EXPECT_EQ(o.run_for, 250 * kMillisecond); }},
        {{"--run-for", "5s"}, [](const Options &o) { EXPECT_EQ(o.run_for, 5 * kSecond); }},
        {{"--run-for=1500ms"}, [](const Options &o) { EXPECT_EQ(o.run_for, 1500 * kMillisecond); }},
        {{"--screenshot-at", "250:a.png"},
         [](const Options &o) {
             // ASSERT, not EXPECT, because the lines below index the list and would read past its
             // end if it were empty. It leaves only this lambda; the loop goes on with the next
             // row.
             ASSERT_EQ(o.screenshots_at.size(), 1u);
             EXPECT_EQ(o.screenshots_at[0].at, 250 * kMillisecond);
             EXPECT_EQ(o.screenshots_at[0].file, "a.png");
         }},
        {{"--screenshot-at=1500ms:a.png", "--screenshot-at", "2s:b:c.png"},
         [](const Options &o) {
             // A repeated option adds a shot instead of replacing the earlier one, and the list
             // keeps the order of the command line, whichever way the value is attached.
             ASSERT_EQ(o.screenshots_at.size(), 2u);
             EXPECT_EQ(o.screenshots_at[0].at, 1500 * kMillisecond);
             EXPECT_EQ(o.screenshots_at[1].at, 2 * kSecond);
             // `2s:b:c.png` splits into the time 2s and the file `b:c.png`, so a file name may
             // hold colons of its own.
             EXPECT_EQ(o.screenshots_at[1].file, "b:c.png") << "only the first colon ends the time";
         }},
        {{"--run-for", "1", "--screenshot-at", "1000:end.png"},
         [](const Options &o) { EXPECT_EQ(o.screenshots_at.at(0).at, *o.run_for) << "a shot at the very end"; }},
        {{"--uart-out", "-"}, [](const Options &o) { EXPECT_FALSE(o.uart_out) << "`-` is standard output"; }},
        {{"--uart-out=console.txt"}, [](const Options &o) { EXPECT_EQ(o.uart_out, fs::path("console.txt")); }},
        {{"--elf=x.elf", "--assets", "x.map"},
         [](const Options &o) {
             EXPECT_EQ(o.elf, fs::path("x.elf"));
             EXPECT_EQ(o.assets, fs::path("x.map"));
         }},
        {{"--head"}, [](const Options &o) { EXPECT_EQ(o.front_end, FrontEnd::Headless) << "an abbreviation"; }},
        {{"--terminal", "--terminal"}, [](const Options &o) { EXPECT_EQ(o.front_end, FrontEnd::Terminal); }},
        {{"--gdb=1234"}, [](const Options &o) { EXPECT_EQ(o.gdb_port, 1234); }},
        {{"--entry-mode", "irq"}, [](const Options &o) { EXPECT_EQ(o.entry_psr, psr::kIrq | psr::kMasks); }},
        {{"--uart-tcp1=5555,wait"},
         [](const Options &o) {
             // The digit that ends the option's name is the index into both arrays:
             // `--uart-tcp1=5555,wait` fills element 1 with the port and sets its wait flag, and
             // element 0 must stay untouched.
             EXPECT_EQ(o.uart_tcp[1], 5555);
             EXPECT_TRUE(o.uart_tcp_wait[1]);
             EXPECT_FALSE(o.uart_tcp_wait[0]);
         }},
        {{"-h"}, [](const Options &o) { EXPECT_TRUE(o.help); }},
        {{"--version"}, [](const Options &o) { EXPECT_TRUE(o.version); }},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args)
            line += a + " ";
        // The checks sit in lambdas, so a failure by itself would give only a line inside one of
        // them. The trace adds the arguments of the row that was being parsed.
        SCOPED_TRACE(line);
        // An exception from parse_options is not caught here: it leaves the loop and fails the
        // test, and the rows after it are not tried.
        c.check(parse_options(c.args));
    }
}

TEST(Options, EachBadOptionIsRefusedWithWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        // The whole text of the error, not a part of it, so rewording a message in the parser
        // means changing its row here.
        const char *message;
    };
    // Several rows sit just beyond a limit: ports 0 and 65536 around the range 1 to 65535, and
    // 1001 ms against a run of 1 s, where the test above accepts a shot at exactly 1000 ms. `1e9`
    // does parse as a number, but 100 days are only 8,640,000 seconds. `--w` is refused because it
    // begins four option names, while `--head` above begins just one.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option `--frobnicate`"},
        {{"--frob=1"}, "unknown option `--frob`"},
        {{"-x"}, "unknown option `-x`"},
        {{"--w"}, "`--w` is short for more than one option: --window, --wav, --window-shot, --wav-gain"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--run-for"}, "--run-for needs a value"},
        {{"--elf="}, "--elf needs a file"},
        {{"game.elf"}, "unexpected argument `game.elf`"},
        {{"--headless", "--window"}, "--headless and --window are two front ends: choose one"},
        {{"--terminal", "--headless"}, "--terminal and --headless are two front ends: choose one"},
        {{"--run-for", "soon"}, "--run-for: `soon` is not a time (want e.g. 2s, 1500ms or plain seconds)"},
        {{"--run-for", "-1"}, "--run-for: `-1` is not a time (want e.g. 2s, 1500ms or plain seconds)"},
        {{"--run-for", "5m"}, "--run-for: `5m` is not a time (want e.g. 2s, 1500ms or plain seconds)"},
        {{"--run-for", "ms"}, "--run-for: `ms` is not a time (want e.g. 2s, 1500ms or plain seconds)"},
        {{"--run-for", "nan"}, "--run-for: `nan` is not a time (want e.g. 2s, 1500ms or plain seconds)"},
        {{"--run-for", "1e9"}, "--run-for: `1e9` is longer than the longest run (100 days)"},
        {{"--screenshot-at", "100"}, "--screenshot-at: want TIME:FILE, got `100`"},
        {{"--screenshot-at", "100:"}, "--screenshot-at: want TIME:FILE, got `100:`"},
        {{"--screenshot-at", "1x:a.png"},
         "--screenshot-at: `1x` is not a time (want e.g. 2s, 1500ms or plain milliseconds)"},
        {{"--run-for", "1s", "--screenshot-at", "1001:a.png"},
         "--screenshot-at: a.png at 1001 ms is after the end of the run (--run-for, 1000 ms)"},
        {{"--run-for", "1s", "--save-state-at", "1001:a.state"},
         "--save-state-at: a.state at 1001 ms is after the end of the run (--run-for, 1000 ms)"},
        {{"--wav", "a.wav", "--wav-gain", "nan"}, "--wav-gain: `nan` is not a gain (dB from -60 to 40, as 6 or -4.5)"},
        {{"--speaker-gain", "-nan"}, "--speaker-gain: `-nan` is not a gain (dB from -60 to 40, as 6 or -4.5)"},
        {{"--speaker-gain", "inf"}, "--speaker-gain: `inf` is not a gain (dB from -60 to 40, as 6 or -4.5)"},
        {{"--gdb", "0"}, "--gdb: `0` is not a port (a whole number from 1 to 65535)"},
        {{"--gdb", "65536"}, "--gdb: `65536` is not a port (a whole number from 1 to 65535)"},
        {{"--gdb", "12ab"}, "--gdb: `12ab` is not a port (a whole number from 1 to 65535)"},
        {{"--entry-mode", "hyp"}, "--entry-mode: unknown mode `hyp` (want svc, irq, fiq, abt, und, sys, usr)"},
    };
    for (const auto &c : cases) {
        try {
            parse_options(c.args);
            // Reached only when the parser returned without throwing. The failure is not fatal, so
            // the remaining rows still run. at(0) needs a row with at least one argument, which
            // all of them have.
            ADD_FAILURE() << "accepted: " << c.args.at(0);
        } catch (const UsageError &e) {
            // Only UsageError counts as a refusal; an exception of another type passes this
            // handler and ends the test as a failure.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// ---- Runs -------------------------------------------------------------------------------------

TEST(Cli, AHeadlessRunOfAnyImageEndsWithStatusZero) {
    CommandResult r = run("--headless --elf " + firmware_path("testbench.elf") + " --run-for 200ms");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Cli, AFirmwareInItsFatalErrorLoopEndsTheRunWithStatusThreeAndTheDigit) {
    // The plain 10 is ten seconds. Status 3 tells a firmware caught in its fatal-error loop from a
    // run that just reached its end, which gives 0.
    CommandResult r = run("--headless --elf " + firmware_path("crash.elf") + " --run-for 10");
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("*** ERROR FATAL: ejecutando isr_SWI_dummy"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fatal-error loop showing 0"), std::string::npos) << r.output;
}

TEST(Cli, HelpNamesTheUnitsOfTimeAndTheKeysAndVersionTheProject) {
    CommandResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    // The second text spans a line break, so the help must keep its wrapping at that place as well
    // as its words.
    for (const char *text : {"1500ms", "plain number is seconds for\n--run-for and milliseconds",
                             "keys: key0..key9, keya..keyf, pb-left, pb-right", "The game: "})
        EXPECT_NE(help.output.find(text), std::string::npos) << text << "\n" << help.output;
    CommandResult version = run("--version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix. What follows `0.` is left open, so a new minor version passes and a new major
    // version needs a change here.
    EXPECT_EQ(version.output.rfind("tarvo-emu 0.", 0), 0u) << version.output;
}

// The entry script's own help is asked for, so it ends with status 0; an unknown command or a
// bad job count is refused with status 2, before anything is built.
TEST(Cli, TheEntryScriptsHelpEndsWithStatusZero) {
    const std::string script = "./tarvo";  // the tests run in the source folder
    struct Case {
        // Pasted into a shell command as it is, so `-j x build` reaches the script as three
        // arguments.
        const char *args;
        int status;
        const char *text;
    } cases[] = {
        {"help", 0, "./tarvo play"},
        {"--help", 0, "./tarvo test"},
        {"-h", 0, "TARVO_JOBS"},
        {"frobnicate", 2, "./tarvo play"},
        {"-j x build", 2, "tarvo: `x` is not a number of jobs"},
    };
    for (const auto &c : cases) {
        // run() would put the emulator's name in front, so the script is started through
        // run_command. Joining standard error to the output lets one search find the text,
        // whichever stream the script used for it.
        CommandResult r = run_command(script + " " + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args << "\n" << r.output;
    }
}

// The game entered in user mode cannot set up its interrupts and stops in a loop of its own:
// the run ends as asked, and says where the firmware stopped and why it cannot go on.
TEST(Cli, AFirmwareThatStoppedForGoodIsToldOf) {
    // The console goes to /dev/null so that r.output holds the emulator's own messages without the
    // firmware's text. In usr mode the run still ends with status 0, because stopping for good is
    // reported but is not an error.
    CommandResult r = run("--headless --run-for 1 --entry-mode usr --uart-out /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    // Only the first digits of the address are compared, so a rebuilt firmware whose loop has
    // moved within that range still passes.
    EXPECT_NE(r.output.find("tarvo: the firmware stopped for good at 0x0c"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(in sys_recovery), in usr mode: a branch to itself with IRQ and FIQ masked"),
              std::string::npos)
        << r.output;
    // The same run without --entry-mode is the counterpart: it must print nothing at all, so a
    // firmware that merely waits is not reported as stopped.
    EXPECT_EQ(run("--headless --run-for 1 --uart-out /dev/null").output, "") << "not a game waiting in its menu";
}

TEST(Cli, ABadOptionEndsWithStatusTwoBeforeAnythingRuns) {
    CommandResult r = run("--headless --window --run-for 1");
    EXPECT_EQ(r.status, 2);
    // Equality instead of a search: any further line, such as console text from a run that had
    // begun, would fail the test.
    EXPECT_EQ(r.output, "tarvo: --headless and --window are two front ends: choose one\n"
                        "(tarvo-emu --help lists the options)\n");
}

TEST(Cli, TheConsoleGoesToStandardOutputForADash) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("tarvo-cli-dash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The emulator starts inside the new folder, so a file wrongly named `-` would appear where
    // the check below looks for it. Its path must therefore not be relative to the old folder.
    // Standard error is not joined here, unlike in run(), so the banner can only have come through
    // standard output.
    CommandResult r =
        run_command("cd " + quoted(dir) + " && " + TARVO_EMULATOR + " --headless --run-for 100ms --uart-out -");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Tarvo Firmware"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "-")) << "no file named -";
    // The checks above are all EXPECTs, which do not leave the test when they fail, so the folder
    // is removed then too.
    fs::remove_all(dir);
}

// ---- Files ------------------------------------------------------------------------------------

// A folder of its own per test, with a few files and folders to name on the command line.
class CliFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the test's own folder along with this one, so it has to come before the files.
        // Each stream below is a temporary that closes at the end of its statement, which puts the
        // text on disk before an emulator reads it.
        fs::create_directories(dir / "folder");
        std::ofstream(dir / "late.in") << "10 press key1\n# held\n5 release key1\n";
        // The entry names `folder` without a path, and the expected error gives its full path:
        // names in a load map are resolved against the folder that holds the map.
        std::ofstream(dir / "folder.map") << "0x0c300000 folder\n";
        std::ofstream(dir / "notes.txt") << "not firmware\n";
        ::mkfifo((dir / "fifo").c_str(), 0600);
        // A well-formed picture of the wrong size: it gets past the PNG check that notes.txt fails
        // and is refused for being 2 x 1.
        const std::uint8_t two_pixels[] = {0, 255};
        write_grey_png(dir / "tiny.png", 2, 1, two_pixels);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A headless 100 ms run of the test bench image with these options.
    CommandResult short_run(const std::string &args) {
        // The caller's options come last. A row that brings its own --elf gives that option twice,
        // and the expected errors are about the second, so the later value has to win. Times in
        // the rows must stay within the 100 ms, or the parser would refuse them first.
        return run("--headless --elf " + firmware_path("testbench.elf") + " --run-for 100ms " + args);
    }
    std::string at(const char *name) const { return (dir / name).string(); }

    // Set when the test object is built, before SetUp uses it. Tests within one process get the
    // same name, which works because TearDown removes the folder before the next test makes it
    // again.
    fs::path dir = fs::temp_directory_path() / ("tarvo-cli-" + std::to_string(::getpid()));
};

TEST_F(CliFiles, EveryFileIsCheckedBeforeTheRunAndABadOneNamedWithStatusTwo) {
    struct Case {
        // The message is a part of the output to look for, so a row can leave out the path or the
        // end of a long sentence.
        std::string args, message;
    };
    // Most rows have one bad file among good options, so the message shows which check refused it.
    // In the --save-state-at row neither file exists yet, so `folder/../s.state` can be matched
    // with `s.state` only by working out the path, not by comparing files on disk.
    const Case cases[] = {
        {"--elf /nonexistent/x.elf", "/nonexistent/x.elf: cannot read the firmware image: No such file or directory"},
        {"--elf " + at("folder"), at("folder") + ": cannot read the firmware image: it is a folder"},
        {"--elf " + at("notes.txt"), "not an ELF file"},
        {"--assets " + at("folder"), at("folder") + ": cannot read the load map: it is a folder"},
        {"--assets /nonexistent.map", "/nonexistent.map: cannot read the load map: No such file or directory"},
        {"--assets " + at("folder.map"), at("folder.map") + ":1: " + at("folder") + ": is a folder, not a file"},
        {"--input " + at("folder"), at("folder") + ": cannot read the input script: it is a folder"},
        {"--input " + at("late.in"), at("late.in") + ":3: 5 ms is before the event on line 1 (10 ms)"},
        {"--uart-out " + at("missing/u.txt"),
         at("missing/u.txt") + ": cannot write the console output: the folder `" + at("missing") + "` does not exist"},
        {"--screenshot " + at("missing/s.png"), "cannot write the screenshot: the folder"},
        {"--screenshot-at 50ms:" + at("missing/s.png"), "cannot write the screenshot: the folder"},
        {"--wav " + at("missing/s.wav"), "cannot write the sound file: the folder"},
        {"--window-shot " + at("missing/w.png"), "cannot write the window screenshot: the folder"},
        {"--profile " + at("missing/p.folded"), "cannot write the profile: the folder"},
        {"--timeline " + at("folder"), at("folder") + ": cannot write the timeline: it is a folder"},
        {"--coverage " + at("fifo"), at("fifo") + ": cannot write the coverage: it is a FIFO"},
        {"--screenshot " + at("folder"), at("folder") + ": cannot write the screenshot: it is a folder"},
        {"--screenshot " + at("late.in/s.png"), "cannot write the screenshot: `" + at("late.in") + "` is not a folder"},
        {"--screenshot /sys/tarvo.png", "/sys/tarvo.png: cannot write the screenshot: Permission denied"},
        // A good output named before a bad one is neither created nor emptied.
        {"--uart-out " + at("u.txt") + " --wav " + at("missing/s.wav"), "cannot write the sound file"},
        // A FIFO is refused at once, with or without a process at its other end.
        {"--trace io:" + at("fifo"), at("fifo") + ": cannot write the trace: it is a FIFO, not a regular file or a "
                                                  "character device"},
        {"--uart-out " + at("fifo"), at("fifo") + ": cannot write the console output: it is a FIFO"},
        {"--record " + at("fifo"), at("fifo") + ": cannot write the recording: it is a FIFO"},
        {"--screenshot " + at("fifo"), at("fifo") + ": cannot write the screenshot: it is a FIFO"},
        {"--load-state " + at("fifo"), at("fifo") + ": cannot read the save state: it is a FIFO"},
        {"--input " + at("fifo"), at("fifo") + ": cannot read the input script: it is a FIFO"},
        // The picture the panel is compared with is checked before the run too.
        {"--screenshot-matches " + at("folder"), at("folder") + ": cannot read the picture: it is a folder"},
        {"--screenshot-matches " + at("notes.txt"), at("notes.txt") + ": not a PNG picture"},
        {"--screenshot-matches " + at("tiny.png"),
         at("tiny.png") + ": a picture of 2 x 1 pixels, not the panel's 320 x 240"},
        // Two outputs to one file: by its name, another name for it, or a link to it.
        {"--uart-out " + at("u.txt") + " --wav " + at("u.txt"),
         at("u.txt") + ": --uart-out and --wav both write this file: give each output a file of its own"},
        {"--save-state-at 10:" + at("s.state") + " --save-state-at 20:" + at("folder/../s.state"),
         at("s.state") + " (--save-state-at) and " + at("folder/../s.state") + " (--save-state-at) are the same file"},
        {"--screenshot " + at("notes.txt") + " --trace io:" + at("notes-link"), "are the same file"},
    };
    // The last row needs this link before the loop starts. It leads to notes.txt, which that row
    // also names directly as its screenshot.
    fs::create_symlink(dir / "notes.txt", dir / "notes-link");
    for (const auto &c : cases) {
        CommandResult r = short_run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
    // Two rows name u.txt as an output and are then refused. An emulator that opened its outputs
    // while checking them would have left the file behind; the same holds for s.state.
    EXPECT_FALSE(fs::exists(dir / "u.txt"));
    EXPECT_FALSE(fs::exists(dir / "s.state"));
    // The text written in SetUp is 13 bytes long, counting its newline. The last row names this
    // file as an output twice, directly and through the link, and opening it for writing would
    // have cut it to 0.
    EXPECT_EQ(fs::file_size(dir / "notes.txt"), 13u) << "not emptied";
}

TEST_F(CliFiles, OutputsToTheNullDeviceMayShareIt) {
    // One path given to four outputs would be refused for a regular file; the null device is
    // exempt because nothing is stored that one output could overwrite.
    CommandResult r = short_run("--uart-out /dev/null --trace io:/dev/null --wav /dev/null --vcd /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
}

// A device that takes nothing: every write to it fails with "No space left on device". This
// test's own node when the system has no /dev/full.
std::optional<fs::path> full_device(const fs::path &dir) {
    struct stat st;
    // st is read only after stat succeeded. The type is checked because an ordinary file under
    // that name would accept the writes, and the failures the test waits for would not come.
    if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode))
        return "/dev/full";
    fs::path node = dir / "full";
    // These are the numbers Linux gives /dev/full. Making a device node takes privileges an
    // ordinary user lacks; without them the function returns nothing and the caller skips its
    // test.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        return node;
    return std::nullopt;
}

TEST_F(CliFiles, AnOutputThatFailsDuringTheRunEndsItWithStatusOne) {
    auto full = full_device(dir);
    // The skip leaves the test body at once, so full is not dereferenced while empty; TearDown
    // still runs.
    if (!full)
        GTEST_SKIP() << "no /dev/full, and no right to make a node like it";
    const std::string device = full->string();
    struct Case {
        std::string args, message;
    };
    // The device passes the checks made before the run, since it exists and is a character device.
    // The error therefore comes from a write, and the messages speak of writing that failed.
    const Case cases[] = {
        {"--uart-out " + device, device + ": writing the console failed: No space left on device"},
        {"--screenshot " + device, device + ": cannot write the screenshot"},
        {"--screenshot-at 50:" + device, device + ": cannot write the screenshot"},
        {"--wav " + device, device + ": writing the WAV file failed"},
        {"--trace io:" + device, device + ": writing the trace failed: No space left on device"},
        {"--vcd " + device, device + ": writing the waveforms failed: No space left on device"},
        {"--profile " + device, device + ": writing the profile failed"},
        {"--timeline " + device, device + ": writing the timeline failed"},
        {"--coverage " + device, device + ": writing the coverage failed"},
        // Standard error stays with the test (it was sent there first), standard output goes to the device.
        {">" + device, "standard output: writing the console failed: No space left on device"},
    };
    // The shell accepts a redirection anywhere among the arguments, so options placed after `2>&1`
    // still reach the emulator. The order matters for the last row: with its `>` first, standard
    // error would follow standard output into the device and the message would be lost.
    for (const auto &c : cases) {
        // The game: its banner reaches the console within the run.
        CommandResult r = run_command(std::string(TARVO_EMULATOR) + " --headless --run-for 100ms 2>&1 " + c.args);
        // Status 1 is for an output that failed once the run was under way; 2 is kept for what is
        // refused before it.
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        struct stat st;
        // An emulator that deleted a partly written output, or renamed a finished file over it,
        // would remove the node itself when run with enough rights.
        EXPECT_TRUE(::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device is still there";
    }
}

}  // namespace
}  // namespace tarvo::test
