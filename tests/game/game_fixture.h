// Whole runs of the game image: the board with game.elf and its pictures and tunes loaded, reset,
// so the monitor runs main as on the real board. Helpers read the game's state by symbol, drive
// the keypad and the buttons on the board clock, and compare the panel with golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "coverage_run.h"
#include "devices/codec.h"
#include "devices/interrupt_sources.h"
#include "devices/lcd.h"
#include "devices/panel.h"
#include "devices/sound_output.h"
#include "formats/png.h"
#include "game_assets.h"
#include "golden.h"
#include "testbench.h"

namespace tarvo::test {

// The game's sounds, and the registers the tests read, in the board's terms.
using game_assets::GAMEOVER, game_assets::GAMEOVER_SIZE, game_assets::GAMEWIN, game_assets::MENU,
    game_assets::MENU_SIZE;
inline constexpr std::uint32_t IISCON = 0x01d18000, BDISRC0 = 0x01f80004, BDICNT0 = 0x01f8000c;
inline constexpr std::uint32_t EXTINTPND = 0x01d20054, INTMSK = 0x01e0000c, pISR_TIMER0 = 0x0c7fff54;
inline constexpr std::uint32_t BIT_TIMER0 = mask_of(IrqSource::Timer0);
inline constexpr std::uint32_t BDICNT_AUTO_RELOAD = 1u << 21;
inline constexpr std::uint8_t LIFE_LOST = 0xff;

// The codec's volume register counts attenuation: what the firmware's volume v (0..63) leaves there.
constexpr unsigned volume_register(unsigned v) { return 63 - v; }

// The rectangle a sprite or caption covers on the screen.
struct Rect {
    unsigned x, y, width, height;
};
inline constexpr Rect kLifeIcon[3] = {{8, 8, 16, 16}, {24, 8, 16, 16}, {40, 8, 16, 16}};
inline constexpr Rect caption(unsigned x, unsigned y, unsigned chars) { return {x, y, 16 * chars, 32}; }

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.load_elf(firmware_path("game.elf"));
        board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
        coverage = std::make_unique<CoverageRun>(board, firmware_path("game.elf"));
        board.reset();
    }
    void TearDown() override {
        coverage.reset();
        EXPECT_FALSE(board.fatal_entered()) << "the firmware entered its fatal-error path";
        EXPECT_FALSE(board.monitor_halted()) << "the monitor reported an unexpected exception";
        for (const auto &warning : board.warnings())
            ADD_FAILURE() << "board warning: " << warning;
    }

    std::uint8_t byte(const char *name) { return board.read8(board.symbol(name)); }
    std::uint16_t half(const char *name) { return board.read16(board.symbol(name)); }
    std::size_t prompts() const { return count_of(board.console(), "tecla:"); }
    static std::size_t count_of(const std::string &text, const std::string &what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // The console after the start-up banner.
    std::string transcript() const {
        const std::string banner_end = "\n\n*******************************************\n";
        auto at = board.console().find(banner_end);
        return at == std::string::npos ? std::string() : board.console().substr(at + banner_end.size());
    }

    // Holds `name` down for `hold`, then lets go.
    void tap(Input name, Time hold = 120 * kMillisecond) {
        board.receive(pressed(name));
        board.run_for(hold);
        board.receive(released(name));
    }
    bool run_until(const std::function<bool()> &done, Time timeout) {
        return board.run_until(done, timeout) == Stop::Condition;
    }
    bool console_has(const std::string &text, Time timeout) {
        return run_until([&] { return board.console().find(text) != std::string::npos; }, timeout);
    }
    // The board times of the CPU's next `n` entries into `function`, within `timeout`.
    std::vector<Time> entries(const char *function, unsigned n, Time timeout) {
        const std::uint32_t address = board.symbol(function);
        const Time end = board.now() + timeout;
        std::vector<Time> times;
        board.set_breakpoint(address, true);
        while (times.size() < n && board.now() < end && board.run_for(end - board.now()) == Stop::Breakpoint)
            times.push_back(board.now());
        board.set_breakpoint(address, false);
        return times;
    }
    // How often the CPU enters `function` over `duration`.
    std::size_t count_entries(const char *function, Time duration) {
        const Time end = board.now() + duration;
        std::size_t n = entries(function, ~0u, duration).size();
        board.run_for(end - board.now());
        return n;
    }
    // Waits for the menu's first prompt, picks difficulty `key` and waits until the playfield is
    // set up (the first moveFireman call writes its line).
    void start_game(Input key) {
        ASSERT_TRUE(run_until([&] { return prompts() == 1; }, 5 * kSecond)) << "no menu prompt";
        tap(key);
        ASSERT_TRUE(console_has("moveFireman inicializada.\n", 2 * kSecond)) << "the game did not start";
    }
    // Lets the LCD controller scan at least one whole frame, so the panel shows the buffer.
    void show_frame() { board.run_for(2 * board.lcd().frame_period() + kMillisecond); }

    // ---- Sound ------------------------------------------------------------------------------
    bool iis_running() { return board.device_read(IISCON) & 1u; }
    std::uint32_t dma_source() { return board.device_read(BDISRC0) & 0x0fffffff; }
    bool dma_loops() { return board.device_read(BDICNT0) & BDICNT_AUTO_RELOAD; }
    // The loudest sample in `length` bytes of 16-bit samples at `address`.
    int peak_of(std::uint32_t address, std::uint32_t length) {
        int peak = 0;
        for (std::uint32_t a = address; a + 2 <= address + length; a += 2)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(board.read16(a)))));
        return peak;
    }
    // The loudest sample the codec puts out over `duration`, and the frames it played meanwhile.
    struct Heard {
        int peak = 0;
        std::uint64_t frames = 0;
    };
    Heard listen(Time duration) {
        Heard heard;
        board.sound().set_listener([&](std::int16_t l, std::int16_t r) {
            heard.peak = std::max({heard.peak, std::abs(int{l}), std::abs(int{r})});
            ++heard.frames;
        });
        board.run_for(duration);
        board.sound().set_listener(nullptr);
        return heard;
    }
    // The level a peak reaches after an attenuation of `db` decibels.
    static double attenuated(int peak, double db) { return peak * std::pow(10.0, -db / 20.0); }

    // ---- The panel --------------------------------------------------------------------------
    bool has_ink(const Rect &r) {
        for (unsigned y = r.y; y < r.y + r.height; ++y)
            for (unsigned x = r.x; x < r.x + r.width; ++x)
                if (board.panel().level(x, y) != 0)
                    return true;
        return false;
    }
    // What the panel showed of each caption over `duration`, looked at every 10 ms: when it
    // first had ink, how often it turned from ink to all white, and whether it ends with ink.
    struct Caption {
        Time first_ink = kNever;
        unsigned blinks = 0;
        bool ink = false;
    };
    std::vector<Caption> watch(const std::vector<Rect> &captions, Time duration) {
        std::vector<Caption> seen(captions.size());
        for (Time end = board.now() + duration; board.now() < end;) {
            board.run_for(10 * kMillisecond);
            for (std::size_t i = 0; i < captions.size(); ++i) {
                bool ink = has_ink(captions[i]);
                if (ink && seen[i].first_ink == kNever)
                    seen[i].first_ink = board.now();
                seen[i].blinks += seen[i].ink && !ink;
                seen[i].ink = ink;
            }
        }
        return seen;
    }
    std::vector<std::uint8_t> pixels_of(const Rect &r) {
        std::vector<std::uint8_t> out;
        for (unsigned y = r.y; y < r.y + r.height; ++y)
            for (unsigned x = r.x; x < r.x + r.width; ++x)
                out.push_back(board.panel().level(x, y));
        return out;
    }
    // Compares the panel pixel by pixel with tests/golden/<name>.
    void expect_golden(const char *name) { expect_panel_matches_golden(board, name); }

    Board board;
    std::unique_ptr<CoverageRun> coverage;  // the game's lines this test runs, under TARVO_COVERAGE_DIR
};

}  // namespace tarvo::test
