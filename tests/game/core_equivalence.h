// The runs that pin the CPU core's timing down: the game won and lost, its menu, the test bench
// and the fatal-error image, each on a fresh board with the fast-forward on and off, and all
// that a run let out as a record: the console, every frame the panel showed (when, after how
// many instructions, and a hash of its picture), the LEDs and the seven-segment display, the
// sound output in 100 ms chunks, how the run ended, its instruction count and its end time.
//
// The records in tests/golden/core/ were made by the Unicorn executor the board had before its
// own core, run with every instruction a block boundary (device events and interrupts at the
// first instruction boundary at or after their instant), on the images built then, which are
// kept beside the records in images/ (without their debug sections): the firmware's banner
// carries its build time, so no later build makes the same image. That
// executor recorded them with this code, and core_equivalence_test.cpp runs the same code, so
// the recorded and the compared quantities are computed the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_schedule.h"
#include "board/board.h"
#include "core/input.h"
#include "devices/buttons.h"
#include "devices/keypad.h"
#include "devices/leds.h"
#include "devices/panel.h"
#include "devices/ports.h"
#include "devices/segs.h"
#include "devices/sound_output.h"
#include "formats/input_script.h"

namespace tarvo::core_equivalence {

// ---- What a run let out -------------------------------------------------------------------------

struct Frame {
    std::uint64_t number = 0;        // the panel's count of frames
    Time at = 0;                     // when the frame's end ran
    std::uint64_t instructions = 0;  // executed by then
    std::uint64_t picture = 0;       // a hash of the panel's picture after it
    bool operator==(const Frame &) const = default;
};

// The sound output (the codec's frames and the silence between them, one frame per frame
// period of board time) from `index` x 100 ms on.
struct SoundChunk {
    std::uint64_t index = 0, frames = 0, hash = 0;
    bool operator==(const SoundChunk &) const = default;
};

// The LEDs and the seven-segment latch, as a write to port B left them when they changed.
struct Lights {
    Time at = 0;
    bool left = false, right = false;
    std::uint8_t segments = 0;
    bool operator==(const Lights &) const = default;
};

struct Record {
    std::string scenario;
    bool fast_forward = false;
    std::uint64_t identity = 0;  // Board::identity(): the images and assets the run had
    std::string outcome;         // what the scenario reached, in the game's terms
    std::string stop;            // how the last run ended
    std::string exit;            // how the firmware ended the run, if it did
    bool fatal = false, monitor_halted = false;
    std::uint64_t instructions = 0;
    Time end = 0;
    std::string console;
    std::vector<std::string> warnings;
    std::vector<Frame> frames;
    std::vector<Lights> lights;
    std::uint64_t codec_frames = 0, codec_hash = 0;  // the codec's own frames, without the silence
    std::vector<SoundChunk> sound;
};

inline constexpr Time kSoundChunk = 100 * kMillisecond;

inline std::uint64_t fnv(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * 0x100000001b3ull; }
inline constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;

inline std::uint64_t picture_hash(const Panel::Picture &picture) {
    std::uint64_t h = kFnvStart;
    for (std::size_t k = 0; k < picture.size(); k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, picture.data() + k, 8);
        h = fnv(h, word);
    }
    return h;
}

inline std::uint64_t frame_hash(std::uint64_t hash, std::int16_t left, std::int16_t right) {
    return fnv(fnv(hash, static_cast<std::uint16_t>(left)), static_cast<std::uint16_t>(right));
}

// ---- Driving a scenario -------------------------------------------------------------------------

inline constexpr Time kPollStep = 1 * kMillisecond;

class Driver {
public:
    explicit Driver(Board &b) : board(b) {}

    Stop run_for(Time duration) { return last_stop = board.run_for(duration); }
    // Runs in steps of kPollStep until `done` holds after one: where the condition is looked at
    // then depends only on where runs end, not on where the CPU core stops for its events.
    bool run_until(const std::function<bool()> &done, Time timeout) {
        for (Time end = board.now() + timeout; !done();)
            if (board.now() >= end || run_for(kPollStep) == Stop::Halted)
                return false;
        return true;
    }
    // The input goes down `from` now, and up again `held` later, as device events.
    void hold(Input input, Time from, Time held) {
        board.scheduler().after(from, [this, input] { board.receive(pressed(input)); });
        board.scheduler().after(from + held, [this, input] { board.receive(released(input)); });
    }
    unsigned byte(const char *name) { return board.read8(board.symbol(name)); }
    std::uint32_t word(const char *name) { return board.read32(board.symbol(name)); }

    Board &board;
    Stop last_stop = Stop::TimeUp;
};

inline std::string game_end(Driver &d) {
    return "Finish " + std::to_string(d.byte("Finish")) + " gameOver " + std::to_string(d.byte("gameOver")) +
           " count " + std::to_string(d.board.read16(d.board.symbol("count")));
}

// Hard game, every crossing caught: the fireman steps on once the dummy lies on a bounce point;
// the music switched on, the volume changed, and the left button held over the right one.
inline std::string won_game(Driver &d) {
    d.board.keypad().set_bounce(true);
    d.board.buttons().set_bounce(true);
    d.hold(Input::Key3, 2 * kSecond, 120 * kMillisecond);
    d.hold(Input::PushLeft, 2600 * kMillisecond, 80 * kMillisecond);
    d.hold(Input::PushRight, 3100 * kMillisecond, 80 * kMillisecond);
    d.run_for(3500 * kMillisecond);
    for (int crossing = 0; crossing < 9; ++crossing)
        for (unsigned landed : {3u, 9u, 16u}) {
            if (!d.run_until([&] { return d.byte("dummyPos") == landed; }, 2 * kSecond))
                return "crossing " + std::to_string(crossing) + ": the dummy did not reach " + std::to_string(landed);
            d.board.receive(pressed(Input::KeyD));
            d.run_for(120 * kMillisecond);
            d.board.receive(released(Input::KeyD));
        }
    d.hold(Input::PushLeft, 500 * kMillisecond, 1500 * kMillisecond);
    d.hold(Input::PushRight, 900 * kMillisecond, 100 * kMillisecond);
    d.run_for(4 * kSecond);
    return game_end(d);
}

// Medium game, nothing caught, keys pressed at odd times with bounce: a loss.
inline std::string lost_game(Driver &d) {
    d.board.keypad().set_bounce(true);
    d.hold(Input::Key2, 2 * kSecond, 150 * kMillisecond);
    for (int k = 0; k < 6; ++k)
        d.hold(k % 2 ? Input::KeyC : Input::KeyD, 3 * kSecond + k * 777 * kMillisecond, 90 * kMillisecond);
    d.board.buttons().set_bounce(true);
    d.hold(Input::PushRight, 4200 * kMillisecond, 60 * kMillisecond);
    if (!d.run_until([&] { return d.byte("Finish") == 1; }, 60 * kSecond))
        return "the game did not finish";
    d.run_for(3 * kSecond);
    return game_end(d);
}

inline std::filesystem::path script_path(const char *name) {
    return std::filesystem::path(__FILE__).parent_path() / "scripts" / name;
}

// The menu test's script: thirteen ignored keys with the menu music playing, then key 2.
inline std::string menu(Driver &d) {
    schedule_input(d.board, read_input_script(script_path("menu_keys.txt")));
    d.run_for(7 * kSecond);
    return "GameMode " + std::to_string(d.byte("GameMode"));
}

// The test bench's main idles; then the timers at 64 MHz, timer 0 interrupting at 1 kHz, and a
// count in memory called while the interrupts come.
inline std::string test_bench(Driver &d) {
    constexpr std::uint32_t PLLCON = 0x01d80000;
    Board &b = d.board;
    d.run_for(2 * kSecond);
    b.device_write(PLLCON, 0x38021);
    b.write32(b.symbol("mclk"), 64000000);
    b.call("timers_init");
    b.call("tb_irq_open", {0});
    b.call("timer0_open_tick", {b.symbol("tb_timer0_count"), 1000});
    d.run_for(300 * kMillisecond);
    std::uint32_t counted = b.call("tb_count_to", {200000});
    d.run_for(100 * kMillisecond);
    return "counted " + std::to_string(counted) + " timer0 interrupts " + std::to_string(d.word("tb_timer0_irqs"));
}

// The image that ends in the fatal-error loop.
inline std::string fatal_error(Driver &d) {
    d.run_for(3 * kSecond);
    return "ran 3 s";
}

struct Scenario {
    const char *name;   // the record's file name, without the mode
    const char *image;  // in the firmware directory; the game's with its assets
    std::string (*run)(Driver &);
};

inline const std::vector<Scenario> &scenarios() {
    static const std::vector<Scenario> all = {
        {"won_game", "game.elf", won_game},
        {"lost_game", "game.elf", lost_game},
        {"menu", "game.elf", menu},
        {"test_bench", "testbench.elf", test_bench},
        {"fatal_error", "crash.elf", fatal_error},
    };
    return all;
}

inline std::string file_name(const Scenario &s, bool fast_forward) {
    return std::string(s.name) + (fast_forward ? ".ff_on.txt" : ".ff_off.txt");
}

// ---- Recording a run ----------------------------------------------------------------------------

// Watches the panel and the sound while a run goes on. A frame is noted right after the event
// that ended it: an event of its own, at that event's instant, runs after it in the same stop.
class Watcher {
public:
    Watcher(Board &b, Record &r) : board_(b), record_(r) {
        board_.scheduler().set_observer([this](Time due, Scheduler::EventId) { after_event(due); });
        board_.sound().set_listener([this](std::int16_t l, std::int16_t r) { codec_frame(l, r); });
        output_listener_ =
            board_.sound().add_output_listener([this](std::int16_t l, std::int16_t r) { output_frame(l, r); });
        // The ports keep their listeners: the board goes with the watcher, at the end of the run.
        board_.ports().on_write([this](Port port) {
            if (port == Port::B)
                look_at_lights();
        });
    }
    ~Watcher() {
        board_.scheduler().set_observer(nullptr);
        board_.sound().set_listener(nullptr);
        board_.sound().remove_output_listener(output_listener_);
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

private:
    // Called before each event runs: one look at the panel goes after it, at its instant, and
    // covers every event before the look.
    void after_event(Time due) {
        if (check_pending_)
            return;
        check_pending_ = true;
        board_.scheduler().at(due, [this] { look_at_panel(); });
    }
    void look_at_panel() {
        check_pending_ = false;
        const Panel &panel = board_.panel();
        if (panel.frames() == seen_)
            return;
        seen_ = panel.frames();
        record_.frames.push_back({seen_, board_.now(), board_.instructions(), picture_hash(panel.pixels())});
    }
    void look_at_lights() {
        Lights now{board_.now(), board_.leds().lit(Leds::kLeft), board_.leds().lit(Leds::kRight),
                   board_.segs().pattern()};
        auto &seen = record_.lights;
        if (seen.empty() || seen.back().left != now.left || seen.back().right != now.right ||
            seen.back().segments != now.segments)
            seen.push_back(now);
    }
    void codec_frame(std::int16_t l, std::int16_t r) {
        record_.codec_hash = frame_hash(record_.codec_hash, l, r);
        ++record_.codec_frames;
    }
    void output_frame(std::int16_t l, std::int16_t r) {
        std::uint64_t index = output_time_ / kSoundChunk;
        if (record_.sound.empty() || record_.sound.back().index != index)
            record_.sound.push_back({index, 0, kFnvStart});
        record_.sound.back().hash = frame_hash(record_.sound.back().hash, l, r);
        ++record_.sound.back().frames;
        output_time_ += kSecond / board_.sound().rate();
    }

    Board &board_;
    Record &record_;
    SoundOutput::ListenerId output_listener_ = 0;
    bool check_pending_ = false;
    std::uint64_t seen_ = 0;
    Time output_time_ = 0;
};

inline const char *stop_name(Stop stop) {
    switch (stop) {
    case Stop::TimeUp:
        return "time-up";
    case Stop::Condition:
        return "condition";
    case Stop::Breakpoint:
        return "breakpoint";
    case Stop::Halted:
        return "halted";
    case Stop::Watchpoint:
        return "watchpoint";
    case Stop::LeftRange:
        return "left-range";
    }
    return "?";
}

inline std::string exit_text(const std::optional<FirmwareExit> &exit) {
    if (!exit)
        return "none";
    return std::string(exit->way == FirmwareExit::Way::MainReturned ? "main-returned " : "semihosting ") +
           std::to_string(exit->value);
}

// Runs `s` with its image from `images` on a fresh board, from reset, and records what came out.
inline Record record(const Scenario &s, bool fast_forward, const std::filesystem::path &images) {
    auto board = std::make_unique<Board>();
    Board &b = *board;
    b.load_elf(images / s.image);
    if (std::string_view(s.image) == "game.elf")
        b.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    b.set_fast_forward(fast_forward);
    b.set_timing(TimingMode::Fixed);  // the records' timing
    Record r;
    r.scenario = s.name;
    r.fast_forward = fast_forward;
    r.identity = b.identity();
    r.codec_hash = kFnvStart;
    Watcher watcher(b, r);
    b.reset();
    Driver d(b);
    r.outcome = s.run(d);
    b.sound().flush();
    r.stop = stop_name(d.last_stop);
    r.exit = exit_text(b.firmware_exit());
    r.fatal = b.fatal_entered();
    r.monitor_halted = b.monitor_halted();
    r.instructions = b.instructions();
    r.end = b.now();
    r.console = b.console();
    r.warnings = b.warnings();
    return r;
}

// ---- The record as text: `key value` lines, one line per frame and per sound chunk -------------

// Seconds with all twelve digits of picoseconds: exact, and readable.
inline std::string time_text(Time t) {
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%012llu", static_cast<unsigned long long>(t / kSecond),
                  static_cast<unsigned long long>(t % kSecond));
    return text;
}

inline std::optional<Time> parse_time_text(const std::string &text) {
    auto dot = text.find('.');
    if (dot == std::string::npos || text.size() - dot - 1 != 12)
        return std::nullopt;
    return std::stoull(text.substr(0, dot)) * kSecond + std::stoull(text.substr(dot + 1));
}

inline std::string hex64(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// In quotes, with \\, \", \n, \r, \t and \xNN for the other bytes outside printable ASCII.
inline std::string escaped(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"')
            out += {'\\', static_cast<char>(c)};
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c > 0x7e)
            out += "\\x" + hex64(c).substr(14);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

inline std::optional<std::string> unescaped(const std::string &text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t k = 1; k + 1 < text.size(); ++k) {
        if (text[k] != '\\') {
            out += text[k];
            continue;
        }
        char e = text[++k];
        if (e == 'x' && k + 3 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
    }
    return out;
}

inline std::string yes_no(bool b) { return b ? "yes" : "no"; }
inline std::string on_off(bool b) { return b ? "on" : "off"; }

inline std::string lights_text(const Lights &l) {
    return time_text(l.at) + " " + on_off(l.left) + " " + on_off(l.right) + " " + hex64(l.segments).substr(14);
}

// The console goes one line of its own per line it printed.
inline std::string record_text(const Record &r) {
    std::ostringstream out;
    out << "# " << r.scenario << ", fast-forward " << (r.fast_forward ? "on" : "off")
        << ": times in seconds, hashes FNV-1a (see tests/game/core_equivalence.h)\n";
    out << "scenario " << r.scenario << "\nfast_forward " << (r.fast_forward ? "on" : "off") << "\n";
    out << "identity " << hex64(r.identity) << "\noutcome " << r.outcome << "\nstop " << r.stop << "\nexit " << r.exit
        << "\nfatal " << yes_no(r.fatal) << "\nmonitor_halted " << yes_no(r.monitor_halted) << "\n";
    out << "instructions " << r.instructions << "\nend " << time_text(r.end) << "\n";
    out << "console_bytes " << r.console.size() << "\n";
    for (std::size_t at = 0; at < r.console.size();) {
        std::size_t line_end = std::min(r.console.find('\n', at), r.console.size() - 1) + 1;
        out << "console " << escaped(std::string_view(r.console).substr(at, line_end - at)) << "\n";
        at = line_end;
    }
    for (const auto &w : r.warnings)
        out << "warning " << escaped(w) << "\n";
    out << "codec_frames " << r.codec_frames << "\ncodec_hash " << hex64(r.codec_hash) << "\n";
    out << "# sound CHUNK FRAMES HASH: the output from CHUNK x 0.1 s on\n";
    for (const auto &c : r.sound)
        out << "sound " << c.index << " " << c.frames << " " << hex64(c.hash) << "\n";
    out << "# lights AT LEFT RIGHT SEGMENTS: the LEDs and the latch after a change\n";
    for (const auto &l : r.lights)
        out << "lights " << lights_text(l) << "\n";
    out << "# frame NUMBER AT INSTRUCTIONS PICTURE\n";
    for (const auto &f : r.frames)
        out << "frame " << f.number << " " << time_text(f.at) << " " << f.instructions << " " << hex64(f.picture)
            << "\n";
    return out.str();
}

inline std::uint64_t hex_value(const std::string &text) { return std::stoull(text, nullptr, 16); }

inline SoundChunk read_chunk(const std::string &text) {
    SoundChunk c;
    std::string hash;
    std::istringstream(text) >> c.index >> c.frames >> hash;
    c.hash = hex_value(hash);
    return c;
}

inline Lights read_lights(const std::string &text) {
    Lights l;
    std::string at, left, right, segments;
    std::istringstream(text) >> at >> left >> right >> segments;
    l.at = parse_time_text(at).value_or(kNever);
    l.left = left == "on";
    l.right = right == "on";
    l.segments = static_cast<std::uint8_t>(hex_value(segments));
    return l;
}

inline Frame read_frame(const std::string &text) {
    Frame f;
    std::string at, picture;
    std::istringstream(text) >> f.number >> at >> f.instructions >> picture;
    f.at = parse_time_text(at).value_or(kNever);
    f.picture = hex_value(picture);
    return f;
}

// What each key of a record's line sets.
using LineReader = void (*)(Record &, const std::string &);
inline const std::vector<std::pair<std::string_view, LineReader>> &line_readers() {
    static const std::vector<std::pair<std::string_view, LineReader>> readers = {
        {"scenario", [](Record &r, const std::string &v) { r.scenario = v; }},
        {"fast_forward", [](Record &r, const std::string &v) { r.fast_forward = v == "on"; }},
        {"identity", [](Record &r, const std::string &v) { r.identity = hex_value(v); }},
        {"outcome", [](Record &r, const std::string &v) { r.outcome = v; }},
        {"stop", [](Record &r, const std::string &v) { r.stop = v; }},
        {"exit", [](Record &r, const std::string &v) { r.exit = v; }},
        {"fatal", [](Record &r, const std::string &v) { r.fatal = v == "yes"; }},
        {"monitor_halted", [](Record &r, const std::string &v) { r.monitor_halted = v == "yes"; }},
        {"instructions", [](Record &r, const std::string &v) { r.instructions = std::stoull(v); }},
        {"end", [](Record &r, const std::string &v) { r.end = parse_time_text(v).value_or(kNever); }},
        {"console_bytes", [](Record &, const std::string &) {}},
        {"console", [](Record &r, const std::string &v) { r.console += unescaped(v).value_or("?"); }},
        {"warning", [](Record &r, const std::string &v) { r.warnings.push_back(unescaped(v).value_or("?")); }},
        {"codec_frames", [](Record &r, const std::string &v) { r.codec_frames = std::stoull(v); }},
        {"codec_hash", [](Record &r, const std::string &v) { r.codec_hash = hex_value(v); }},
        {"sound", [](Record &r, const std::string &v) { r.sound.push_back(read_chunk(v)); }},
        {"frame", [](Record &r, const std::string &v) { r.frames.push_back(read_frame(v)); }},
        {"lights", [](Record &r, const std::string &v) { r.lights.push_back(read_lights(v)); }},
    };
    return readers;
}

// Reads one `key value` line into the record; false if the key is not one of the record's.
inline bool read_line(Record &r, const std::string &line) {
    auto space = line.find(' ');
    if (space == std::string::npos)
        return false;
    for (const auto &[key, read] : line_readers())
        if (line.compare(0, space, key) == 0 && space == key.size()) {
            read(r, line.substr(space + 1));
            return true;
        }
    return false;
}

// The record in `file`; nothing if it cannot be read or holds a line that is not a record's.
inline std::optional<Record> read_record(const std::filesystem::path &file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    Record r;
    try {
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            if (!read_line(r, line))
                return std::nullopt;
        }
    } catch (const std::logic_error &) {  // a number that does not read as one
        return std::nullopt;
    }
    return r;
}

inline bool write_record(const Record &r, const std::filesystem::path &file) {
    std::ofstream out(file);
    out << record_text(r);
    return static_cast<bool>(out);
}

// ---- Comparing a run with its record ------------------------------------------------------------

inline std::string frame_text(const Frame &f) {
    return "frame " + std::to_string(f.number) + " at " + time_text(f.at) + " s after " +
           std::to_string(f.instructions) + " instructions, picture " + hex64(f.picture);
}

inline std::string chunk_text(const SoundChunk &c) {
    return "from " + time_text(c.index * kSoundChunk) + " s: " + std::to_string(c.frames) + " frames, hash " +
           hex64(c.hash);
}

inline std::string warning_text(const std::string &w) { return escaped(w); }

inline std::string lights_message(const Lights &l) {
    return "at " + time_text(l.at) + " s the LEDs " + on_off(l.left) + " and " + on_off(l.right) + ", the segments " +
           hex64(l.segments).substr(14);
}

// The first byte where the consoles part, with the text before it.
inline std::optional<std::string> console_difference(const std::string &want, const std::string &got) {
    std::size_t k = 0;
    while (k < want.size() && k < got.size() && want[k] == got[k])
        ++k;
    if (k == want.size() && k == got.size())
        return std::nullopt;
    auto at = [](const std::string &s, std::size_t k) { return k < s.size() ? escaped(s.substr(k, 1)) : "the end"; };
    std::size_t from = k > 40 ? k - 40 : 0;
    return "console byte " + std::to_string(k) + " is " + at(got, k) + ", recorded " + at(want, k) + " (after " +
           escaped(want.substr(from, k - from)) + "; " + std::to_string(got.size()) + " bytes, recorded " +
           std::to_string(want.size()) + ")";
}

// The first item (counted from 0) where two sequences part, as `text` tells it, or the first one
// that only one of them has.
template <typename Item>
std::optional<std::string> sequence_difference(const char *what, const std::vector<Item> &want,
                                               const std::vector<Item> &got, std::string (*text)(const Item &)) {
    std::size_t common = std::min(want.size(), got.size());
    for (std::size_t k = 0; k < common; ++k)
        if (!(want[k] == got[k]))
            return std::string(what) + " differ from #" + std::to_string(k) + " (counting from 0) on: now " +
                   text(got[k]) + "; recorded " + text(want[k]);
    if (want.size() == got.size())
        return std::nullopt;
    std::string counts =
        std::string(what) + ": " + std::to_string(got.size()) + " now, " + std::to_string(want.size()) + " recorded";
    return got.size() > want.size() ? counts + "; the first one not recorded is " + text(got[common])
                                    : counts + "; the first one missing is " + text(want[common]);
}

// Every way `got` differs from `want`, each at its first point; empty when they agree.
inline std::vector<std::string> differences(const Record &want, const Record &got) {
    std::vector<std::string> found;
    auto field = [&](const char *what, const std::string &w, const std::string &g) {
        if (w != g)
            found.push_back(std::string(what) + " is " + g + ", recorded " + w);
    };
    field("the outcome", want.outcome, got.outcome);
    field("the last run's stop", want.stop, got.stop);
    field("the firmware's exit", want.exit, got.exit);
    field("the fatal-error path entered", yes_no(want.fatal), yes_no(got.fatal));
    field("the monitor halted", yes_no(want.monitor_halted), yes_no(got.monitor_halted));
    auto note = [&](std::optional<std::string> difference) {
        if (difference)
            found.push_back(*difference);
    };
    note(console_difference(want.console, got.console));
    note(sequence_difference("the warnings", want.warnings, got.warnings, warning_text));
    note(sequence_difference("the lights' changes", want.lights, got.lights, lights_message));
    note(sequence_difference("the frames", want.frames, got.frames, frame_text));
    field("the codec's output", std::to_string(want.codec_frames) + " frames, hash " + hex64(want.codec_hash),
          std::to_string(got.codec_frames) + " frames, hash " + hex64(got.codec_hash));
    note(sequence_difference("the sound output's 100 ms chunks", want.sound, got.sound, chunk_text));
    field("the instruction count", std::to_string(want.instructions), std::to_string(got.instructions));
    field("the end time", time_text(want.end) + " s", time_text(got.end) + " s");
    return found;
}

}  // namespace tarvo::core_equivalence
