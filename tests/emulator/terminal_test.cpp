// The terminal front end in a tmux pane of 200 x 80 cells: the half-block picture is the panel
// scaled down by two (each cell two pixels of 2 x 2, in the palette's greys), the status line
// and the console lines sit under it, the keys reach the keypad, p pauses, s writes the panel's
// PNG, and q or Ctrl-C ends the run with the terminal put back. With NO_COLOR the picture has no
// colours; a pane of 80 x 24 is told it is too small. Skipped where tmux is missing. Without
// tmux: TERM=dumb (or no TERM) gets a headless run and not one escape code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "formats/png.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kColumns = 200, kRows = 80;
constexpr unsigned kPanelColumns = 160, kPanelRows = 60;  // the panel at half its size
constexpr unsigned kStatusRow = kPanelRows;

// What a shell command printed on its standard output.
std::string shell(const std::string &command) { return run_command(command).output; }

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// One tmux server of its own (its own socket), running the emulator in one detached pane.
class Tmux {
public:
    explicit Tmux(const fs::path &dir) : socket_(dir / "tmux.sock") {}
    ~Tmux() { shell(tmux("kill-server") + " 2>/dev/null"); }
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    // Starts `script` (run by sh in `dir`) in a pane of this size that stays after the program
    // ends.
    void start(const fs::path &dir, const fs::path &script, unsigned columns, unsigned rows) {
        shell(tmux("new-session -d -s tarvo -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c '" +
                   dir.string() + "' 'sh " + script.string() + "'"));
        shell(tmux("set-option -t tarvo remain-on-exit on"));
    }
    void send_keys(const std::string &keys) { shell(tmux("send-keys -t tarvo " + keys)); }
    // The pane's text, without (plain) or with the colours' escape codes.
    std::string capture(bool colours = false) {
        return shell(tmux(std::string("capture-pane -p -t tarvo") + (colours ? " -e" : "")));
    }
    std::string format(const std::string &variable) {
        std::string value = shell(tmux("display-message -p -t tarvo '#{" + variable + "}'"));
        return value.substr(0, value.find('\n'));
    }
    // Waits until `done` holds for the pane's plain text; false after the time-out.
    bool wait_until(const std::function<bool(const std::string &)> &done, std::chrono::seconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (done(capture()))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    std::string tmux(const std::string &args) const { return "tmux -u -S '" + socket_.string() + "' " + args; }
    fs::path socket_;
};

std::string row(const std::string &screen, unsigned index) {
    auto lines = split_lines(screen);
    return index < lines.size() ? lines[index] : "";
}

// The text below the status line: the console's lines.
std::string console_area(const std::string &screen) {
    auto lines = split_lines(screen);
    std::string text;
    for (std::size_t i = kStatusRow + 1; i < lines.size(); ++i)
        text += lines[i] + "\n";
    return text;
}

// The grey of a 256-colour palette index, 0 black to 255 white; -1 for a colour that is no grey.
int palette_grey(int index) {
    if (index == 16)
        return 0;
    if (index == 231)
        return 255;
    if (index >= 232 && index <= 255)
        return 8 + 10 * (index - 232);
    return -1;
}

// The numbers of a "select graphic rendition" sequence's parameters ("38;5;244").
std::vector<int> sgr_parameters(const std::string &text) {
    std::vector<int> numbers;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find(';', start), text.size());
        numbers.push_back(end > start ? std::stoi(text.substr(start, end - start)) : 0);
        start = end + 1;
    }
    return numbers;
}

// The pixels of the half-block picture: two per cell, the upper one the '▀''s colour, the lower
// one the background, as greys (-1 where a cell shows something else).
std::vector<std::vector<int>> half_block_pixels(const std::string &screen_with_colours, unsigned rows) {
    static const std::string upper_half = "\xe2\x96\x80";
    std::vector<std::vector<int>> pixels;
    auto lines = split_lines(screen_with_colours);
    int fg = -1, bg = -1;  // the colours carry on from one line to the next
    for (unsigned r = 0; r < rows && r < lines.size(); ++r) {
        const std::string &line = lines[r];
        std::vector<int> upper, lower;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t end = line.compare(i, 2, "\x1b[") == 0 ? line.find('m', i) : std::string::npos;
            if (end != std::string::npos) {
                auto p = sgr_parameters(line.substr(i + 2, end - i - 2));
                for (std::size_t k = 0; k < p.size(); ++k)
                    if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (p[k] == 38 ? fg : bg) = p[k + 2];
                        k += 2;
                    } else if (p[k] == 0) {
                        fg = bg = -1;
                    }
                i = end + 1;
            } else if (line.compare(i, upper_half.size(), upper_half) == 0) {
                upper.push_back(palette_grey(fg));
                lower.push_back(palette_grey(bg));
                i += upper_half.size();
            } else {
                upper.push_back(-1);
                lower.push_back(-1);
                ++i;
            }
        }
        pixels.push_back(upper);
        pixels.push_back(lower);
    }
    return pixels;
}

std::string read_text(const fs::path &file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (shell("command -v tmux").empty())
            SKIP_UNLESS_CI("tmux is not installed");
        fs::create_directories(dir);
        tmux = std::make_unique<Tmux>(dir);
    }
    // The game in a pane of this size, with these variables set.
    void start(const std::string &environment = "", unsigned columns = kColumns, unsigned rows = kRows,
               const std::string &options = "") {
        // The board paced at eight times the wall clock: the keys and the picture are the
        // same at any pace, and the game gets to its menu without waiting for it.
        std::ofstream(dir / "run.sh") << "TARVO_TEST_SPEED=8 " << environment << " '" << TARVO_EMULATOR
                                      << "' --terminal --elf '" << firmware_path("game.elf") << "' --screenshot-dir '"
                                      << dir.string() << "' " << options << "\necho $? > status\n";
        tmux->start(dir, dir / "run.sh", columns, rows);
    }
    void TearDown() override {
        tmux.reset();
        fs::remove_all(dir);
    }
    bool wait_for_console(const std::string &text) {
        return tmux->wait_until([&](const std::string &s) { return console_area(s).find(text) != std::string::npos; },
                                60s);
    }
    bool wait_for_status(const std::string &text) {
        return tmux->wait_until(
            [&](const std::string &s) { return row(s, kStatusRow).find(text) != std::string::npos; }, 30s);
    }
    std::optional<fs::path> screenshot_written() {
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("tarvo-", 0) == 0 && entry.path().extension() == ".png")
                return entry.path();
        return std::nullopt;
    }
    // After a quit key: the program ended with status 0 and left the terminal as it found it,
    // the console's text written out on the normal screen.
    void expect_clean_exit(const std::string &console_line) {
        ASSERT_TRUE(tmux->wait_until([&](const std::string &) { return fs::exists(dir / "status"); }, 30s))
            << tmux->capture();
        std::string status;
        std::ifstream(dir / "status") >> status;
        EXPECT_EQ(status, "0");
        EXPECT_EQ(tmux->format("alternate_on"), "0") << "the alternate screen is still on";
        std::string screen = tmux->capture();
        EXPECT_EQ(screen.find("\xe2\x96\x80"), std::string::npos) << "the picture is still on the screen";
        EXPECT_NE(screen.find(console_line), std::string::npos) << screen;
    }

    fs::path dir = fs::temp_directory_path() / ("tarvo-terminal-" + std::to_string(::getpid()));
    std::unique_ptr<Tmux> tmux;
};

TEST_F(TerminalTest, ShowsTheMenuAsThePanelAtHalfSizeAndPlaysFromTheKeys) {
    start();
    ASSERT_TRUE(wait_for_console("tecla:")) << tmux->capture();
    std::string status = row(tmux->capture(), kStatusRow);
    EXPECT_NE(status.find("LEDs L\xe2\x97\x8f R\xe2\x97\x8f | digit -"), std::string::npos) << status;
    EXPECT_NE(status.find("z x"), std::string::npos) << "the buttons' keys are not shown: " << status;
    // The speed shows once a second of wall time has been measured; its figure depends on the host.
    EXPECT_TRUE(wait_for_status("% speed")) << tmux->capture();

    // Paused, the picture stands still while the panel is written out and the screen captured.
    tmux->send_keys("p");
    ASSERT_TRUE(wait_for_status("paused")) << tmux->capture();
    tmux->send_keys("s");
    ASSERT_TRUE(wait_for_status("screenshot: " + dir.string())) << tmux->capture();
    auto shot = screenshot_written();
    ASSERT_TRUE(shot) << "no tarvo-*.png in " << dir;
    auto panel = read_grey_png(*shot);
    ASSERT_TRUE(panel);
    auto pixels = half_block_pixels(tmux->capture(true), kPanelRows);
    ASSERT_EQ(pixels.size(), 2 * kPanelRows);

    unsigned mismatches = 0, dark = 0;
    std::string first;
    for (unsigned y = 0; y < 2 * kPanelRows; ++y) {
        ASSERT_GE(pixels[y].size(), kPanelColumns) << "picture row " << y;
        for (unsigned x = 0; x < kPanelColumns; ++x) {
            int want = (panel->at(2 * x, 2 * y) + panel->at(2 * x + 1, 2 * y) + panel->at(2 * x, 2 * y + 1) +
                        panel->at(2 * x + 1, 2 * y + 1) + 2) /
                       4;
            int got = pixels[y][x];
            dark += want < 128;
            // The palette's greys lie 10 apart (17 at the white end): the nearest is within 9.
            if (std::abs(got - want) > 9 && mismatches++ == 0)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of the picture is grey " +
                        std::to_string(got) + ", the panel's 2 x 2 block there " + std::to_string(want);
        }
    }
    EXPECT_EQ(mismatches, 0u) << first;
    EXPECT_GT(dark, 500u) << "the panel shows next to nothing: is the menu drawn?";

    tmux->send_keys("p");
    tmux->send_keys("1");
    EXPECT_TRUE(wait_for_console("moveFireman inicializada.")) << tmux->capture();
    tmux->send_keys("q");
    expect_clean_exit("moveFireman inicializada.");
}

// A session played from the keyboard and recorded replays headless to the same console: the
// keys reached the board at board times, and the replay gives them at the same ones.
TEST_F(TerminalTest, ASessionRecordedFromTheKeysReplaysHeadlessToTheSameConsole) {
    start("", kColumns, kRows,
          "--record '" + (dir / "session.in").string() + "' --uart-out '" + (dir / "played.txt").string() + "'");
    ASSERT_TRUE(tmux->wait_until(
        [&](const std::string &) { return read_text(dir / "played.txt").find("tecla:") != std::string::npos; }, 30s));
    tmux->send_keys("3");
    ASSERT_TRUE(tmux->wait_until(
        [&](const std::string &) {
            return read_text(dir / "played.txt").find("moveFireman inicializada.") != std::string::npos;
        },
        30s))
        << tmux->capture();
    for (const char *key : {"d", "d", "c", "z"})
        tmux->send_keys(key);
    // The recording is written as the inputs reach the board: the last key's release there
    // means the board has had every key.
    ASSERT_TRUE(tmux->wait_until(
        [&](const std::string &) { return read_text(dir / "session.in").find("release pb-left") != std::string::npos; },
        30s))
        << read_text(dir / "session.in");
    tmux->send_keys("q");
    ASSERT_TRUE(tmux->wait_until([&](const std::string &) { return fs::exists(dir / "status"); }, 30s));
    const std::string played = read_text(dir / "played.txt");
    const std::string recording = read_text(dir / "session.in");
    ASSERT_NE(recording.find("press key3"), std::string::npos) << recording;
    ASSERT_NE(recording.find("press keyd"), std::string::npos) << recording;
    // The replay runs on past the session's end; up to there its console is the session's.
    shell("'" + std::string(TARVO_EMULATOR) + "' --headless --elf '" + firmware_path("game.elf") + "' --input '" +
          (dir / "session.in").string() + "' --run-for 120s --uart-out '" + (dir / "replayed.txt").string() + "'");
    const std::string replayed = read_text(dir / "replayed.txt");
    EXPECT_EQ(replayed.substr(0, played.size()), played);
}

TEST_F(TerminalTest, CtrlCEndsTheRunAndPutsTheTerminalBack) {
    start();
    ASSERT_TRUE(wait_for_console("tecla:")) << tmux->capture();
    tmux->send_keys("C-c");
    expect_clean_exit("tecla:");
}

TEST_F(TerminalTest, WithNoColorThePictureHasNoColours) {
    start("NO_COLOR=1");
    ASSERT_TRUE(wait_for_console("tecla:")) << tmux->capture();
    std::string screen = tmux->capture(true);
    EXPECT_NE(screen.find("\xe2\x96\x88"), std::string::npos) << "no full block in the picture:\n" << screen;
    for (const char *colour : {"38;5;", "48;5;"})
        EXPECT_EQ(screen.find(colour), std::string::npos) << "a colour code " << colour << " in\n" << screen;
    tmux->send_keys("q");
    expect_clean_exit("tecla:");
}

TEST_F(TerminalTest, AnEightyByTwentyFourTerminalIsToldThePanelNeedsABiggerOne) {
    start("", 80, 24);
    // The speed shows once a second of wall time has been measured.
    ASSERT_TRUE(tmux->wait_until(
        [](const std::string &s) {
            return s.find("tecla:") != std::string::npos && row(s, 3).find("% speed") != std::string::npos;
        },
        60s))
        << "no console or no speed on the status line:\n"
        << tmux->capture();
    std::string screen = tmux->capture();
    EXPECT_EQ(row(screen, 0), "The panel needs a terminal of 107 x 44 or more to be legible;");
    EXPECT_EQ(row(screen, 1), "this one is 80 x 24: enlarge it, or make its font smaller.");
    EXPECT_EQ(screen.find("\xe2\x96\x80"), std::string::npos) << "an illegible picture:\n" << screen;
    tmux->send_keys("q");
    expect_clean_exit("tecla:");
}

// Standard output is no terminal here either: what matters is that nothing tries to draw.
TEST(DumbTerminal, GetsAHeadlessRunAndNoEscapeCode) {
    struct Case {
        const char *environment, *why;
    } cases[] = {{"env TERM=dumb", "TERM=dumb"}, {"env -u TERM", "TERM is not set"}};
    for (const Case &c : cases) {
        CommandResult r = run_command(std::string(c.environment) + " '" + TARVO_EMULATOR + "' --terminal --elf '" +
                                      firmware_path("game.elf") + "' --run-for 0.5 </dev/null 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.rfind(std::string("tarvo: this terminal cannot show the board (") + c.why +
                                     ": no cursor movement): running headless instead\n",
                                 0),
                  0u)
            << r.output;
        EXPECT_NE(r.output.find("Tarvo Firmware"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace tarvo::test
