// The example firmwares, run from reset as a user runs them, with their console, LEDs and digit
// checked; and the examples, the README's own firmware and a project with emulator tests built
// outside the tree against the installed BSP package.
#include "testbench.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "command.h"
#include "devices/leds.h"
#include "devices/segs.h"
#include "devices/uart.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

const std::string kBannerEnd = "\n\n*******************************************\n";

// How far a measured interval may be from the ideal: the calibration of the software delay and
// the printing around it.
constexpr double kSlackMs = 3;

class ExampleTest : public ::testing::Test {
protected:
    // Loads the image, resets the board and runs the monitor and the start-up banner.
    void start(const fs::path &elf) {
        board.load_elf(elf);
        board.reset();
        ASSERT_EQ(
            board.run_until([this] { return board.console().find(kBannerEnd) != std::string::npos; }, 2 * kSecond),
            Stop::Condition)
            << elf << " printed no banner: " << board.console();
    }
    void TearDown() override {
        EXPECT_FALSE(board.fatal_entered()) << "the firmware entered its fatal-error path";
        EXPECT_FALSE(board.monitor_halted()) << "the monitor reported an unexpected exception";
        for (const auto &warning : board.warnings())
            ADD_FAILURE() << "board warning: " << warning;
    }
    // The console after the banner.
    std::string transcript() const {
        auto at = board.console().find(kBannerEnd);
        return at == std::string::npos ? std::string() : board.console().substr(at + kBannerEnd.size());
    }
    // Runs until the console after the banner ends with `text`.
    Stop run_until_printed(const std::string &text, Time timeout) {
        return board.run_until([&] { return transcript().ends_with(text); }, timeout);
    }
    Board board;
};

TEST_F(ExampleTest, BlinkSwapsTheLedsAndStepsTheDigitEveryHalfSecond) {
    start(firmware_path("blink.elf"));
    Time previous = 0;
    for (unsigned n = 0; n < 4; ++n) {
        const std::string line = "count " + std::to_string(n) + "\n";
        ASSERT_EQ(run_until_printed(line, 1 * kSecond), Stop::Condition) << "no " << line << transcript();
        EXPECT_EQ(board.segs().digit(), n) << "after " << line;
        EXPECT_EQ(board.leds().lit(Leds::kLeft), n % 2 == 1) << "left LED after " << line;
        EXPECT_EQ(board.leds().lit(Leds::kRight), n % 2 == 0) << "right LED after " << line;
        if (n > 0) {
            EXPECT_NEAR(to_ms(board.now() - previous), 500, kSlackMs) << "from count " << n - 1 << " to " << n;
        }
        previous = board.now();
    }
}

TEST_F(ExampleTest, KeyReaderPrintsEachKeyOnceReleasedAndNothingForAPressWithinTheDebounceDelay) {
    start(firmware_path("keys.elf"));
    ASSERT_EQ(run_until_printed("press a key\n", 1 * kSecond), Stop::Condition) << transcript();
    const struct {
        Input key;
        Time held;
        const char *printed;
    } presses[] = {
        {Input::Key0, 100 * kMillisecond, "key 0\n"},
        {Input::Key7, 300 * kMillisecond, "key 7\n"},
        {Input::Key5, 10 * kMillisecond, ""},
        {Input::KeyF, 100 * kMillisecond, "key f\n"},
    };
    std::string want = "press a key\n";
    for (const auto &p : presses) {
        board.receive(pressed(p.key));
        board.run_for(p.held);
        board.receive(released(p.key));
        board.run_for(200 * kMillisecond);
        want += p.printed;
        EXPECT_EQ(transcript(), want) << p.key << " held " << to_ms(p.held) << " ms";
    }
}

TEST_F(ExampleTest, UartEchoSendsBackWhatArrivesFromTheReceiveInterrupt) {
    start(firmware_path("uart_echo.elf"));
    ASSERT_EQ(run_until_printed("echo: type something\n", 1 * kSecond), Stop::Condition) << transcript();
    board.receive(UartBytes{0, std::string("hello, board\n")});
    EXPECT_EQ(run_until_printed("something\nhello, board\n", 1 * kSecond), Stop::Condition) << transcript();
    board.receive(UartBytes{0, std::string("x")});
    EXPECT_EQ(run_until_printed("board\nx", 1 * kSecond), Stop::Condition)
        << "one byte, under the FIFO's trigger level, comes back after the receive time-out: " << transcript();
}

// The C example: a plain C handler counts timer 0's ticks through the dispatcher, printf reports
// each second of them on the console, and getchar reads a line typed there.
TEST_F(ExampleTest, CTicksCountsTimerTicksInAPlainCHandlerAndTalksThroughStdio) {
    start(firmware_path("c_ticks.elf"));
    ASSERT_EQ(run_until_printed("counting 10 ticks a second\n", 1 * kSecond), Stop::Condition) << transcript();
    std::string want = "counting 10 ticks a second\n";
    Time previous = board.now();
    for (unsigned second = 1; second <= 3; ++second) {
        want += std::to_string(second) + " s: " + std::to_string(10 * second) + " ticks\n";
        ASSERT_EQ(run_until_printed(want, 2 * kSecond), Stop::Condition) << transcript();
        EXPECT_NEAR(to_ms(board.now() - previous), 1000, kSlackMs) << "second " << second;
        previous = board.now();
    }
    want += "press a key and Enter\n";
    ASSERT_EQ(run_until_printed(want, 1 * kSecond), Stop::Condition) << transcript();
    board.run_for(100 * kMillisecond);
    EXPECT_EQ(transcript(), want) << "getchar waits for the line";
    board.receive(UartBytes{0, std::string("x\n")});
    EXPECT_EQ(run_until_printed(want + "you pressed 'x'\n", 1 * kSecond), Stop::Condition) << transcript();
}

// A folder of its own, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &name)
        : path_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

std::string file_text(const fs::path &file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `cmake --install` of the firmware build into a prefix, then the examples' folder, copied out of
// the tree, configured with the package's toolchain file and built: every image links, and the
// blink image runs as the tree's does.
TEST(InstalledBsp, BuildsTheExamplesInAProjectOutsideTheTree) {
    ScratchFolder work("tarvo-bsp-package");
    const fs::path prefix = work.path() / "prefix", source = work.path() / "examples", build = work.path() / "build";
    fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples", source,
             fs::copy_options::recursive);
    const std::string steps[] = {
        "cmake --install " + quoted(TARVO_FIRMWARE_DIR) + " --prefix " + quoted(prefix),
        "cmake -S " + quoted(source) + " -B " + quoted(build) + " -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
            " -DCMAKE_TOOLCHAIN_FILE=" + quoted(prefix / "lib/cmake/TarvoBSP/arm-none-eabi.cmake"),
        "cmake --build " + quoted(build) + " -j 4",
    };
    for (const auto &step : steps) {
        CommandResult r = run_command(step + " 2>&1");
        ASSERT_EQ(r.status, 0) << step << "\n" << r.output;
    }
    for (const char *image : {"blink", "keys", "uart_echo", "thumb_hello", "c_ticks"})
        EXPECT_TRUE(fs::exists(build / (std::string(image) + ".elf"))) << image;

    Board board;
    board.load_elf(build / "blink.elf");
    board.reset();
    EXPECT_EQ(
        board.run_until([&] { return board.console().ends_with(kBannerEnd + "count 0\ncount 1\n"); }, 3 * kSecond),
        Stop::Condition)
        << board.console();
}

// The outcome CTest printed for each test ("Passed" or "Failed"), by name.
std::map<std::string, std::string> ctest_outcomes(const std::string &output) {
    static const std::regex kLine(R"(Test +#[0-9]+: (\S+) \.+ *(\*\*\*)?(Passed|Failed))");
    std::map<std::string, std::string> outcomes;
    for (std::sregex_iterator it(output.begin(), output.end(), kLine), end; it != end; ++it)
        outcomes[(*it)[1]] = (*it)[3];
    return outcomes;
}

// A firmware project outside the tree, with tests made by tarvo_add_emulator_test against the
// package installed from the firmware's build alone (which brings the emulator): the tests meant
// to pass pass, and each meant to fail fails, saying what differed.
TEST(InstalledBsp, EmulatorTestsOfAProjectOutsideTheTreePassAndFailAsTheyShould) {
    ScratchFolder work("tarvo-emulator-tests");
    const fs::path prefix = work.path() / "prefix", source = work.path() / "project", build = work.path() / "build";
    const fs::path tree = fs::path(__FILE__).parent_path().parent_path().parent_path();
    fs::copy(tree / "tests/firmware/ctest_project", source, fs::copy_options::recursive);
    fs::copy(tree / "examples/keys.c", source);
    const std::string steps[] = {
        "cmake --install " + quoted(TARVO_FIRMWARE_DIR) + " --prefix " + quoted(prefix),
        quoted(prefix / "bin/tarvo-emu") + " --headless --run-for 3s --screenshot " + quoted(source / "menu.png"),
        "cmake -S " + quoted(source) + " -B " + quoted(build) + " -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
            " -DCMAKE_TOOLCHAIN_FILE=" + quoted(prefix / "lib/cmake/TarvoBSP/arm-none-eabi.cmake") +
            " -DGAME_DIR=" + quoted(prefix / "share/tarvo"),
        "cmake --build " + quoted(build) + " -j 4",
    };
    for (const auto &step : steps) {
        CommandResult r = run_command(step + " 2>&1");
        ASSERT_EQ(r.status, 0) << step << "\n" << r.output;
    }
    CommandResult ctest = run_command("ctest --test-dir " + quoted(build) + " -j 4 --output-on-failure 2>&1");
    EXPECT_NE(ctest.status, 0) << "the failing tests did not fail the run";
    const std::map<std::string, std::string> want = {
        {"counts_down", "Passed"},
        {"returns_its_status", "Passed"},
        {"reads_keys", "Passed"},
        {"shows_the_menu", "Passed"},
        {"fails_out_of_order", "Failed"},
        {"fails_on_its_status", "Failed"},
        {"fails_on_a_key_not_pressed", "Failed"},
        {"fails_before_the_menu", "Failed"},
    };
    EXPECT_EQ(ctest_outcomes(ctest.output), want) << ctest.output;
    for (const char *said :
         {"the console has no match for `3` after the match for `liftoff`", "the emulator ended with status 0, want 3",
          "the console has no match for `key 9` after the match for `key 7`", "the panel at the end is not ",
          "pixels differ, the first at"})
        EXPECT_NE(ctest.output.find(said), std::string::npos) << "no \"" << said << "\" in\n" << ctest.output;
    // A failure shows the console's transcript.
    EXPECT_NE(ctest.output.find("---- the console (UART0) ----\n"), std::string::npos) << ctest.output;
}

// A BSP without an emulator beside it: the project's tests run the one that find_package finds on
// CMAKE_PREFIX_PATH, and without one the helper says where to get it.
TEST(InstalledBsp, EmulatorTestsFindAnEmulatorInstalledElsewhere) {
    ScratchFolder work("tarvo-emulator-elsewhere");
    const fs::path bsp = work.path() / "bsp", emulator = work.path() / "emulator", source = work.path() / "project";
    const fs::path tree = fs::path(__FILE__).parent_path().parent_path().parent_path();
    fs::copy(tree / "tests/firmware/ctest_project", source, fs::copy_options::recursive);
    fs::copy(tree / "examples/keys.c", source);
    const std::string install_both = "cmake --install " + quoted(TARVO_FIRMWARE_DIR) + " --prefix " + quoted(bsp) +
                                     " && cmake --install " + quoted(TARVO_BUILD_DIR) + " --prefix " + quoted(emulator);
    CommandResult installed = run_command(install_both + " 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.output;
    fs::remove_all(bsp / "bin");
    fs::remove_all(bsp / "lib/cmake/TarvoEmulator");
    auto configure = [&](const std::string &prefixes, const fs::path &build) {
        return run_command("cmake -S " + quoted(source) + " -B " + quoted(build) +
                           " -DCMAKE_PREFIX_PATH=" + quoted(fs::path(prefixes)) +
                           " -DCMAKE_TOOLCHAIN_FILE=" + quoted(bsp / "lib/cmake/TarvoBSP/arm-none-eabi.cmake") +
                           " -DGAME_DIR=" + quoted(emulator / "share/tarvo") +
                           // nothing the machine may have installed in its own prefixes
                           " -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF 2>&1");
    };

    CommandResult alone = configure(bsp.string(), work.path() / "alone");
    EXPECT_NE(alone.status, 0);
    EXPECT_NE(alone.output.find("tarvo_add_emulator_test(counts_down): no emulator: install it with the BSP"),
              std::string::npos)
        << alone.output;

    const fs::path build = work.path() / "build";
    CommandResult found = configure(bsp.string() + ";" + emulator.string(), build);
    ASSERT_EQ(found.status, 0) << found.output;
    CommandResult ran = run_command("cmake --build " + quoted(build) + " -j 4 && ctest --test-dir " + quoted(build) +
                                    " -R counts_down -V 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("-DEMULATOR=" + (emulator / "bin/tarvo-emu").string()), std::string::npos) << ran.output;
}

// The indented block that follows `marker` in the README: the file a reader copies, as it is.
std::string readme_block(const std::string &readme, const std::string &marker) {
    constexpr std::string_view kIndent = "       ";
    std::size_t at = readme.find(marker);
    if (at == std::string::npos)
        return "";
    std::string block, blank_lines;
    at = readme.find('\n', at) + 1;
    while (at < readme.size()) {
        std::size_t end = readme.find('\n', at);
        std::string line = readme.substr(at, end - at);
        at = end == std::string::npos ? readme.size() : end + 1;
        if (line.empty()) {
            blank_lines += block.empty() ? "" : "\n";
        } else if (line.starts_with(kIndent)) {
            block += blank_lines + line.substr(kIndent.size()) + "\n";
            blank_lines.clear();
        } else {
            break;
        }
    }
    return block;
}

// The README's own firmware, its two files copied out of the README and built as step 3 says
// (no build type): the image runs, and gdb reads the type of its global from it.
TEST(InstalledBsp, TheReadmeFirmwareBuildsWithTheDebuggingInformationGdbReads) {
    ScratchFolder work("tarvo-readme-firmware");
    const fs::path prefix = work.path() / "prefix", source = work.path() / "myfw", build = source / "build";
    const std::string readme = file_text(fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md");
    fs::create_directories(source);
    for (const char *file : {"CMakeLists.txt", "main.cpp"}) {
        const std::string text = readme_block(readme, std::string("`~/myfw/") + file + "`:");
        ASSERT_NE(text, "") << "the README shows no " << file;
        std::ofstream(source / file) << text;
    }
    const std::string steps[] = {
        "cmake --install " + quoted(TARVO_FIRMWARE_DIR) + " --prefix " + quoted(prefix),
        "cmake -S " + quoted(source) + " -B " + quoted(build) + " -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
            " -DCMAKE_TOOLCHAIN_FILE=" + quoted(prefix / "lib/cmake/TarvoBSP/arm-none-eabi.cmake"),
        "cmake --build " + quoted(build),
    };
    for (const auto &step : steps) {
        CommandResult r = run_command(step + " 2>&1");
        ASSERT_EQ(r.status, 0) << step << "\n" << r.output;
    }
    const fs::path elf = build / "myfw.elf";
    CommandResult gdb = run_command("gdb-multiarch -batch -nx -ex 'whatis digit' " + quoted(elf) + " 2>&1");
    EXPECT_EQ(gdb.output, "type = uint8\n") << "gdb on " << elf;

    Board board;
    board.load_elf(elf);
    board.reset();
    EXPECT_EQ(board.run_until([&] { return board.console().ends_with(kBannerEnd + "Hello from my firmware\n"); },
                              2 * kSecond),
              Stop::Condition)
        << board.console();
}

}  // namespace
}  // namespace tarvo::test
