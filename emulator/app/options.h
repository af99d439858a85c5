// The command line of `tarvo-emu` (what `./tarvo run` passes on).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.h"
#include "core/trace.h"
#include "cpu/bus_timing.h"
#include "gdb/gdb_start.h"

namespace tarvo {

enum class FrontEnd { Automatic, Headless, Window, Terminal };

// The window's speaker: the game plays its tunes at the codec's middle volume (-30 dB, peaks
// near -36 dBFS), which this brings to peaks near -12 dBFS.
inline constexpr double kDefaultSpeakerGainDb = 24;

// A file written at a board time: a screenshot, a save state.
struct ScheduledShot {
    Time at;
    std::filesystem::path file;
};

struct Options {
    std::optional<std::filesystem::path> elf;     // none: the game beside the emulator
    std::optional<std::filesystem::path> assets;  // none: the game's, when the game is run
    FrontEnd front_end = FrontEnd::Automatic;
    std::optional<Time> run_for;
    std::optional<std::filesystem::path> input;
    std::optional<std::filesystem::path> uart_out;  // none: standard output (also asked for as `-`)
    // What UART0 and UART1 receive: a file, or `-` for standard input; and a TCP port on
    // 127.0.0.1 each may serve.
    std::array<std::optional<std::filesystem::path>, 2> uart_in;
    std::array<std::optional<std::uint16_t>, 2> uart_tcp;
    std::array<bool, 2> uart_tcp_wait{};  // PORT,wait: the run starts once a client is there
    bool semihosting = false;
    std::optional<std::filesystem::path> screenshot;
    std::vector<ScheduledShot> screenshots_at;
    std::optional<std::filesystem::path> screenshot_matches;  // the panel at the end compared with it
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> window_shot;
    std::optional<std::filesystem::path> screenshot_dir;  // none: see default_screenshot_dir()
    double speaker_gain_db = kDefaultSpeakerGainDb;
    double wav_gain_db = 0;  // 0: the codec's exact output
    std::optional<std::uint16_t> gdb_port;
    GdbStart gdb_start = GdbStart::AtMain;
    std::optional<std::uint32_t> entry_psr;  // none: the board's own (SVC, IRQ and FIQ masked)
    bool fast_forward = true;
    TimingMode timing = TimingMode::Board;
    unsigned trace_kinds = 0;                         // core/trace.h's kinds
    TraceFilter trace_filter;                         // which io lines and when
    std::optional<std::filesystem::path> trace_file;  // none: standard error
    std::optional<std::filesystem::path> vcd;         // the board's lines as waveforms
    std::string vcd_signals;                          // which (see waveforms.h); empty: the default
    std::optional<std::filesystem::path> record;      // every outside input, as an input script
    std::optional<std::filesystem::path> profile;     // folded stacks of cycles per function
    std::optional<std::filesystem::path> timeline;    // trace-event JSON of handlers and exceptions
    std::optional<std::filesystem::path> coverage;    // lcov tracefile of the source lines run
    std::vector<ScheduledShot> save_states_at;        // a save state at a board time
    std::optional<std::filesystem::path> load_state;
    std::optional<std::size_t> history_memory;  // none: the board's default budget
    bool describe = false;
    bool help = false;
    bool version = false;
};

// Exit status of a run, as documented for the command (a signal gives 128 + its number).
enum Exit : int { kExitOk = 0, kExitFault = 1, kExitUsage = 2, kExitFatal = 3, kExitMismatch = 4, kExitSignal = 128 };

// `--uart-in -`: standard input.
inline bool is_stdin(const std::filesystem::path &file) { return file == "-"; }
// Whether UART n's input named in the options is standard input.
inline bool uart_reads_stdin(const Options &o, unsigned n) { return o.uart_in[n] && is_stdin(*o.uart_in[n]); }

// A bad option; the message says which and what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The arguments after the program name, in getopt_long's forms (`--opt value`, `--opt=value`,
// unambiguous abbreviations). Throws UsageError.
Options parse_options(const std::vector<std::string> &args);
const char *usage_text();

}  // namespace tarvo
