/*
 * Turns the words of a command line into one Options value, or throws a UsageError saying what is
 * wrong. parse_options runs getopt_long over the words and passes each accepted option to apply,
 * which converts the text through a `*_value` helper where it needs converting and stores it.
 * Conflicts that show as an option arrives, such as a second front end, are caught there; those
 * that need the whole command line wait for the `check_*` functions after the loop. File names are
 * only checked for being non-empty.
 */
#include "app/options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/amplifier.h"
#include "board/waveforms.h"
#include "core/time_text.h"
#include "core/trace.h"
#include "cpu/psr.h"

namespace tarvo {

namespace {

// getopt_long's codes for the options: above every character, so that getopt's `optopt` tells a
// long option (a code) from a short one (a character).
enum Code : int {
    // refused() takes any code from here up for a long option, so this one must stay the lowest;
    // the rest count up from it. 256 is one past the largest unsigned char.
    kElf = 256,
    kAssets,
    kHeadless,
    kWindow,
    kTerminal,
    kRunFor,
    kInput,
    kUartOut,
    kScreenshot,
    kScreenshotAt,
    kWav,
    kWindowShot,
    kGdb,
    kGdbWaitReset,
    kGdbRun,
    kEntryMode,
    kNoFastForward,
    kTiming,
    kTrace,
    kDescribe,
    kVersion,
    kHelp,
    kUartIn,
    kUartIn1,
    kUartTcp,
    kUartTcp1,
    kSemihosting,
    kRecord,
    kSaveStateAt,
    kLoadState,
    kSpeakerGain,
    kWavGain,
    kScreenshotDir,
    kVcd,
    kScreenshotMatches,
    kProfile,
    kTimeline,
    kCoverage,
    kHistoryMemory,
};

// The null third column makes getopt_long return the fourth, which apply switches on. The row with
// a null name ends the table, both for getopt_long and for the loops over it below. A new option
// needs a row here and a case in apply.
const option kLongOptions[] = {
    {"elf", required_argument, nullptr, kElf},
    {"assets", required_argument, nullptr, kAssets},
    {"headless", no_argument, nullptr, kHeadless},
    {"window", no_argument, nullptr, kWindow},
    {"terminal", no_argument, nullptr, kTerminal},
    {"run-for", required_argument, nullptr, kRunFor},
    {"input", required_argument, nullptr, kInput},
    {"uart-out", required_argument, nullptr, kUartOut},
    {"uart-in", required_argument, nullptr, kUartIn},
    {"uart-in1", required_argument, nullptr, kUartIn1},
    {"uart-tcp", required_argument, nullptr, kUartTcp},
    {"uart-tcp1", required_argument, nullptr, kUartTcp1},
    {"semihosting", no_argument, nullptr, kSemihosting},
    {"screenshot", required_argument, nullptr, kScreenshot},
    {"screenshot-at", required_argument, nullptr, kScreenshotAt},
    {"screenshot-matches", required_argument, nullptr, kScreenshotMatches},
    {"wav", required_argument, nullptr, kWav},
    {"window-shot", required_argument, nullptr, kWindowShot},
    {"screenshot-dir", required_argument, nullptr, kScreenshotDir},
    {"speaker-gain", required_argument, nullptr, kSpeakerGain},
    {"wav-gain", required_argument, nullptr, kWavGain},
    {"gdb", required_argument, nullptr, kGdb},
    {"gdb-wait-reset", no_argument, nullptr, kGdbWaitReset},
    {"gdb-run", no_argument, nullptr, kGdbRun},
    {"entry-mode", required_argument, nullptr, kEntryMode},
    {"no-fast-forward", no_argument, nullptr, kNoFastForward},
    {"timing", required_argument, nullptr, kTiming},
    {"trace", required_argument, nullptr, kTrace},
    {"vcd", required_argument, nullptr, kVcd},
    {"describe", no_argument, nullptr, kDescribe},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, kHelp},
    {"record", required_argument, nullptr, kRecord},
    {"save-state-at", required_argument, nullptr, kSaveStateAt},
    {"load-state", required_argument, nullptr, kLoadState},
    {"profile", required_argument, nullptr, kProfile},
    {"timeline", required_argument, nullptr, kTimeline},
    {"coverage", required_argument, nullptr, kCoverage},
    {"history-memory", required_argument, nullptr, kHistoryMemory},
    {nullptr, 0, nullptr, 0},
};

// Looks the spelling up by code, so kElf gives `--elf`. A code with no row is taken for a short
// option's character: 'h' gives `-h`.
std::string option_name(int code) {
    for (const option *o = kLongOptions; o->name; ++o)
        if (o->val == code)
            return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(code);
}

// What is wrong with `word`, which getopt_long refused with `optopt` set as it leaves it.
UsageError refused(int refused_code, std::string_view word) {
    // getopt_long leaves a known long option's code in optopt when the option was given a value it
    // does not take, as in `--headless=1`.
    if (refused_code >= kElf)
        return UsageError(option_name(refused_code) + " takes no value");
    // An unknown short option leaves its character, so `-x` is reported from that alone and `word`
    // is not looked at.
    if (refused_code != 0)
        return UsageError("unknown option `-" + std::string(1, static_cast<char>(refused_code)) + "`");
    // Zero is left for a long name that is unknown or ambiguous, so the word itself has to tell
    // which. Cutting at `=` turns `--uart-t=5` into `--uart-t`, and substr(2) below drops the
    // dashes before the prefix is compared with the table.
    std::string_view name = word.substr(0, word.find('='));
    std::string matches;
    for (const option *o = kLongOptions; o->name; ++o)
        if (std::string_view(o->name).starts_with(name.substr(2)))
            matches += std::string(matches.empty() ? "" : ", ") + "--" + o->name;
    // A comma appears only once a second name has been added. `--uart-t` collects `--uart-tcp,
    // --uart-tcp1` and is ambiguous; `--foo` collects nothing and falls through to the unknown
    // option.
    if (matches.find(',') != std::string::npos)
        return UsageError("`" + std::string(name) + "` is short for more than one option: " + matches);
    return UsageError("unknown option `" + std::string(name) + "`");
}

// An empty value can come from `--elf=`. Only that is refused: whether the file exists or can be
// written is not looked at here.
std::filesystem::path file_value(int code, std::string_view text) {
    if (text.empty())
        throw UsageError(option_name(code) + " needs a file");
    return text;
}

// `plain` is the unit of a number written without one. apply passes seconds for --run-for and
// shot_value passes milliseconds, so a bare 5 is 5 s in the one and 5 ms in the other. The
// parser's own error text is kept, behind the option's name.
Time time_value(int code, std::string_view text, PlainUnit plain) {
    ParsedTime t = parse_time(text, plain);
    if (!t)
        throw UsageError(option_name(code) + ": " + t.error);
    return t.time;
}

// TIME:FILE, for --screenshot-at and --save-state-at.
ScheduledShot shot_value(int code, std::string_view text) {
    // Splits at the first colon, so the file name may hold more of them: `2s:a:b.png` is 2 s and
    // `a:b.png`. A missing colon or nothing after it is refused here; an empty time is left to
    // time_value.
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 == text.size())
        throw UsageError(option_name(code) + ": want TIME:FILE, got `" + std::string(text) + "`");
    return {time_value(code, text.substr(0, colon), PlainUnit::Milliseconds), text.substr(colon + 1)};
}

// A size in bytes: a whole number of MiB, or with K, M or G (KiB, MiB, GiB), at least 1 MiB.
std::size_t size_value(int code, std::string_view text) {
    std::uint64_t number = 0;
    const char *last = text.data() + text.size();
    // from_chars stops at the first character that is not a digit, and what is left has to be the
    // unit: `512K` leaves `K`, `256` leaves nothing. It takes no sign and no leading space.
    auto [end, error] = std::from_chars(text.data(), last, number);
    std::string_view unit(end, static_cast<std::size_t>(last - end));
    // The final 10 serves K but also every unit that is not recognised, so the shift means
    // something only when `known` is true.
    unsigned shift = unit.empty() || unit == "M" || unit == "m" ? 20 : unit == "G" || unit == "g" ? 30 : 10;
    bool known = unit.empty() || (unit.size() == 1 && std::string_view("KkMmGg").find(unit) != std::string_view::npos);
    // The upper limit is tested on the unshifted number, before a shift could overflow: with G, 1
    // << 40 >> 30 allows at most 1024. Only then is the shifted value compared with 1 MiB, where
    // 1023K falls short and 1024K just passes. The order matters, since || stops at the first test
    // that is true.
    if (error != std::errc() || end == text.data() || !known || number > (std::uint64_t{1} << 40 >> shift) ||
        (number << shift) < (std::uint64_t{1} << 20))
        throw UsageError(option_name(code) + ": `" + std::string(text) +
                         "` is not a size (MiB, or a number with K, M or G; from 1M to 1024G)");
    return static_cast<std::size_t>(number << shift);
}

std::uint16_t port_value(int code, std::string_view text) {
    // Parsed into a wider type so that the range is tested before narrowing: 65536 cast straight
    // to 16 bits would become 0. Comparing `end` with `last` refuses trailing text, as in `80x`.
    unsigned port = 0;
    const char *last = text.data() + text.size();
    auto [end, error] = std::from_chars(text.data(), last, port);
    if (error != std::errc() || end != last || port < 1 || port > 65535)
        throw UsageError(option_name(code) + ": `" + std::string(text) +
                         "` is not a port (a whole number from 1 to 65535)");
    return static_cast<std::uint16_t>(port);
}

// A level in dB, as `6`, `-4.5` or `+3dB`.
double gain_value(int code, std::string_view text) {
    std::string_view number = text;
    // The suffix goes first and the sign next, so `+3dB` becomes `+3` and then `3`.
    if (number.ends_with("dB") || number.ends_with("db"))
        number.remove_suffix(2);
    // from_chars accepts a leading minus but not a plus, so the plus has to come off by hand.
    if (number.starts_with('+'))
        number.remove_prefix(1);
    double db = 0;
    const char *last = number.data() + number.size();
    auto [end, error] = std::from_chars(number.data(), last, db);
    // from_chars also reads `inf` and `nan`. A NaN is neither below the minimum nor above the
    // maximum, so without isfinite it would pass the range test.
    if (number.empty() || error != std::errc() || end != last || !std::isfinite(db) || db < Amplifier::kMinGainDb ||
        db > Amplifier::kMaxGainDb)
        throw UsageError(option_name(code) + ": `" + std::string(text) + "` is not a gain (dB from " +
                         std::to_string(static_cast<int>(Amplifier::kMinGainDb)) + " to " +
                         std::to_string(static_cast<int>(Amplifier::kMaxGainDb)) + ", as 6 or -4.5)");
    return db;
}

// A mode by its short name, as a status word with IRQ and FIQ masked.
std::uint32_t mode_value(std::string_view text) {
    // The mask bits are joined in here because apply stores the result in entry_psr as it is.
    for (std::uint32_t mode : psr::kModes)
        if (text == psr::mode_name(mode))
            return mode | psr::kMasks;
    throw UsageError("--entry-mode: unknown mode `" + std::string(text) + "` (want svc, irq, fiq, abt, und, sys, usr)");
}

TimingMode timing_value(std::string_view text) {
    if (text == "board")
        return TimingMode::Board;
    if (text == "fixed")
        return TimingMode::Fixed;
    throw UsageError("--timing: unknown timing `" + std::string(text) + "` (want board or fixed)");
}

// The reverse of apply's mapping, for the message in set_front_end. Automatic has no option of its
// own and gives an empty string; set_front_end tests for it before asking for the earlier choice's
// name.
const char *front_end_option(FrontEnd f) {
    switch (f) {
    case FrontEnd::Headless:
        return "--headless";
    case FrontEnd::Window:
        return "--window";
    case FrontEnd::Terminal:
        return "--terminal";
    case FrontEnd::Automatic:
        break;
    }
    return "";
}

void set_front_end(Options &o, FrontEnd f) {
    // Automatic doubles as "none chosen yet". The first choice is therefore stored, `--window
    // --window` is accepted, and `--window --headless` throws in either order.
    if (o.front_end != FrontEnd::Automatic && o.front_end != f)
        throw UsageError(std::string(front_end_option(o.front_end)) + " and " + front_end_option(f) +
                         " are two front ends: choose one");
    o.front_end = f;
}

// KINDS or KINDS:FILE, e.g. `io,irq`, `all:trace.txt` or `io=uart0,timers@2s..3s:trace.txt`.
void trace_value(Options &o, std::string_view text) {
    // The first colon ends the kinds, so the file name may contain further ones. Without a colon,
    // npos makes substr take the whole text as kinds.
    std::size_t colon = text.find(':');
    try {
        TraceChoice choice = Trace::parse(text.substr(0, colon));
        o.trace_kinds = choice.kinds;
        o.trace_filter = std::move(choice.filter);
    } catch (const std::invalid_argument &e) {
        // Rethrown so that a bad kind or filter leaves parse_options as the UsageError it
        // promises, with the option named.
        throw UsageError(std::string("--trace: ") + e.what());
    }
    if (o.trace_kinds == 0)
        throw UsageError("--trace: no kind of event named (want io, irq, exc, unimp, guest or all)");
    if (colon != std::string_view::npos)
        o.trace_file = file_value(kTrace, text.substr(colon + 1));
}

// FILE or FILE:SIGNALS; the last colon ends the file, so `a:b.vcd:` is the file a:b.vcd with
// the default signals.
void vcd_value(Options &o, std::string_view text) {
    // Searches from the right, unlike trace_value, because here the file comes first and may
    // contain colons itself. `a.vcd:keypad` gives the file `a.vcd` and the signals `keypad`; with
    // no colon the whole text is the file.
    std::size_t colon = text.rfind(':');
    o.vcd = file_value(kVcd, text.substr(0, colon));
    o.vcd_signals = colon == std::string_view::npos ? "" : std::string(text.substr(colon + 1));
    try {
        // Called only for the exception it throws on a bad selection: the result is dropped and
        // the text stays in vcd_signals. A mistyped signal thus fails while the options are read,
        // not once the run has begun.
        Waveforms::select(o.vcd_signals);
    } catch (const std::invalid_argument &e) {
        throw UsageError(std::string("--vcd: ") + e.what());
    }
}

void set_gdb_start(Options &o, GdbStart start) {
    // AtMain is the default and has no option, so it stands for "not chosen". The same option
    // twice passes; the two different ones together do not.
    if (o.gdb_start != GdbStart::AtMain && o.gdb_start != start)
        throw UsageError("--gdb-wait-reset and --gdb-run are two ways to start: choose one");
    o.gdb_start = start;
}

// Runs once per option, in command-line order. A repeated option that holds one value, such as
// --elf, overwrites the earlier one, while --screenshot-at and --save-state-at append. There is no
// default case: parse_options deals with getopt_long's `:` and `?` before it calls this.
void apply(Options &o, int code, std::string_view value) {
    switch (code) {
    case kElf:
        o.elf = file_value(code, value);
        break;
    case kAssets:
        o.assets = file_value(code, value);
        break;
    case kHeadless:
        set_front_end(o, FrontEnd::Headless);
        break;
    case kWindow:
        set_front_end(o, FrontEnd::Window);
        break;
    case kTerminal:
        set_front_end(o, FrontEnd::Terminal);
        break;
    case kRunFor:
        o.run_for = time_value(code, value, PlainUnit::Seconds);
        break;
    case kInput:
        o.input = file_value(code, value);
        break;
    // `-` is standard output, where the console goes anyway.
    case kUartOut:
        // An empty optional already means standard output, so a later `--uart-out -` also cancels
        // an earlier file.
        o.uart_out = value == "-" ? std::nullopt : std::optional(file_value(code, value));
        break;
    case kScreenshot:
        o.screenshot = file_value(code, value);
        break;
    case kScreenshotAt:
        o.screenshots_at.push_back(shot_value(code, value));
        break;
    case kScreenshotMatches:
        o.screenshot_matches = file_value(code, value);
        break;
    case kWav:
        o.wav = file_value(code, value);
        break;
    case kWindowShot:
        o.window_shot = file_value(code, value);
        break;
    case kGdb:
        o.gdb_port = port_value(code, value);
        break;
    case kGdbWaitReset:
        set_gdb_start(o, GdbStart::AtReset);
        break;
    case kGdbRun:
        set_gdb_start(o, GdbStart::Running);
        break;
    case kUartIn:
        // Here `-` is kept as a path, unlike in --uart-out: uart_reads_stdin recognises it
        // afterwards, and check_serial depends on that.
        o.uart_in[0] = file_value(code, value);
        break;
    case kUartIn1:
        o.uart_in[1] = file_value(code, value);
        break;
    case kUartTcp:
    case kUartTcp1: {
        unsigned n = code == kUartTcp ? 0 : 1;
        // The suffix is looked for first, since it decides how much of the value is the port:
        // `4000,wait` has 9 characters, and dropping the 5 of `,wait` leaves `4000`. Both fields
        // are written each time, so repeating the option without the suffix clears the wait.
        o.uart_tcp_wait[n] = value.ends_with(",wait");
        o.uart_tcp[n] = port_value(code, o.uart_tcp_wait[n] ? value.substr(0, value.size() - 5) : value);
        break;
    }
    case kSemihosting:
        o.semihosting = true;
        break;
    case kScreenshotDir:
        o.screenshot_dir = file_value(code, value);
        break;
    case kSpeakerGain:
        o.speaker_gain_db = gain_value(code, value);
        break;
    case kWavGain:
        o.wav_gain_db = gain_value(code, value);
        break;
    case kEntryMode:
        o.entry_psr = mode_value(value);
        break;
    case kNoFastForward:
        o.fast_forward = false;
        break;
    case kTiming:
        o.timing = timing_value(value);
        break;
    case kTrace:
        trace_value(o, value);
        break;
    case kVcd:
        vcd_value(o, value);
        break;
    case kDescribe:
        o.describe = true;
        break;
    case kVersion:
        o.version = true;
        break;
    case kHelp:
    // getopt_long returns the character itself for `-h` and the table's code for `--help`.
    case 'h':
        // Sets a flag and nothing more: parsing goes on, so a bad option after it still throws.
        o.help = true;
        break;
    case kRecord:
        o.record = file_value(code, value);
        break;
    case kSaveStateAt:
        o.save_states_at.push_back(shot_value(code, value));
        break;
    case kLoadState:
        o.load_state = file_value(code, value);
        break;
    case kProfile:
        o.profile = file_value(code, value);
        break;
    case kTimeline:
        o.timeline = file_value(code, value);
        break;
    case kCoverage:
        o.coverage = file_value(code, value);
        break;
    case kHistoryMemory:
        o.history_memory = size_value(code, value);
        break;
    }
}

std::string milliseconds(Time t) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 2 s reads `2000 ms`. Even its
    // longest form, with sign and exponent, fits the buffer along with the unit.
    std::snprintf(text, sizeof text, "%g ms", to_ms(t));
    return text;
}

// Run after the whole command line has been read, so that `--gdb-run --gdb 1234` is as good as the
// other order.
void check_gdb(const Options &o) {
    if (o.gdb_start != GdbStart::AtMain && !o.gdb_port)
        throw UsageError(std::string(o.gdb_start == GdbStart::Running ? "--gdb-run" : "--gdb-wait-reset") +
                         " needs --gdb PORT");
}

// Dereferences run_for without testing it, so the caller must have made sure it is set, as
// check_shots_in_run does. A time equal to the end is accepted: with `--run-for 2`, `2000:a.png`
// passes and `2001:a.png` throws.
void check_in_run(const Options &o, int code, const std::vector<ScheduledShot> &shots) {
    for (const auto &shot : shots)
        if (shot.at > *o.run_for)
            throw UsageError(option_name(code) + ": " + shot.file.string() + " at " + milliseconds(shot.at) +
                             " is after the end of the run (--run-for, " + milliseconds(*o.run_for) + ")");
}

void check_shots_in_run(const Options &o) {
    // Without --run-for the end is not known in advance, so no time can be called too late.
    if (!o.run_for)
        return;
    check_in_run(o, kScreenshotAt, o.screenshots_at);
    check_in_run(o, kSaveStateAt, o.save_states_at);
}

// Standard input can feed one UART, and a port can be listened on once.
void check_serial(const Options &o) {
    if (uart_reads_stdin(o, 0) && uart_reads_stdin(o, 1))
        throw UsageError("--uart-in and --uart-in1 both name standard input: one UART can read it");
    // Two empty optionals compare equal, so the first test is what keeps two unset ports from
    // being reported as a clash.
    if (o.uart_tcp[0] && o.uart_tcp[0] == o.uart_tcp[1])
        throw UsageError("--uart-tcp and --uart-tcp1 both name port " + std::to_string(*o.uart_tcp[0]) +
                         ": each UART needs its own");
    // An unset gdb_port needs no test of its own: an optional that holds a port never equals an
    // empty one.
    for (unsigned n = 0; n < 2; ++n)
        if (o.uart_tcp[n] && o.uart_tcp[n] == o.gdb_port)
            throw UsageError(option_name(n == 0 ? kUartTcp : kUartTcp1) + " and --gdb both name port " +
                             std::to_string(*o.gdb_port) + ": each needs its own");
}

}  // namespace

// The result is a string literal, which lives as long as the program and must not be freed. Its
// wording is kept by hand: values it quotes, such as the speaker's 24 dB, are defined elsewhere
// (kDefaultSpeakerGainDb) and have to be changed in both places.
const char *usage_text() {
    return "usage: tarvo-emu [options]\n"
           "  --elf FILE            firmware ELF (default: the game, see below)\n"
           "  --assets FILE         asset load map (default: the game's, when the game is run)\n"
           "  --headless            no window, no sound device\n"
           "  --window              the window front end\n"
           "  --terminal            the panel drawn in the terminal\n"
           "                        (one front end at most; without one: a window when there is a display,\n"
           "                        the terminal when run from one, otherwise headless)\n"
           "  --run-for TIME        stop after TIME of board time\n"
           "  --input FILE          input script: lines `<time> press|release <key>`, `bounce on|off`,\n"
           "                        `<time> uart \"text\"` (or uart1; escapes \\n \\r \\t \\xNN \\\" \\\\),\n"
           "                        `@<n> poke 0xADDR 0xBYTES`, `@<n> reg NAME 0xV`,\n"
           "                        `#` comments; times count from reset and never go backwards;\n"
           "                        keys: key0..key9, keya..keyf, pb-left, pb-right\n"
           "  --uart-out FILE       console bytes to FILE (default, or `-`: standard output)\n"
           "  --uart-in FILE        what UART0 receives: FILE, or `-` for standard input (the window\n"
           "                        sends what is typed there to UART0 anyway; the terminal front end\n"
           "                        reads its keys there); the bytes arrive back to back at the line's\n"
           "                        rate, and overrun it when the firmware does not read them\n"
           "  --uart-in1 FILE       the same for UART1\n"
           "  --uart-tcp PORT       UART0 on 127.0.0.1:PORT, a raw byte stream both ways, one client\n"
           "                        at a time (nc 127.0.0.1 PORT); --uart-tcp1 PORT for UART1;\n"
           "                        PORT,wait: the board starts once a client has connected\n"
           "  --semihosting         serve the ARM semihosting calls (SWI 0x123456, Thumb SWI 0xAB):\n"
           "                        console output, SYS_READC from UART0's input (standard input when\n"
           "                        no --uart-in names one), board time, and SYS_EXIT and\n"
           "                        SYS_EXIT_EXTENDED, whose status ends the run; without it, every\n"
           "                        SWI is the firmware's own\n"
           "  --screenshot FILE     PNG of the panel when the run ends\n"
           "  --screenshot-at TIME:FILE  PNG of the panel at a board time (repeatable)\n"
           "  --screenshot-matches PNG  compare the panel with PNG, pixel by pixel, when the run ends;\n"
           "                        a difference is told on standard error and ends the run with status 4\n"
           "  --wav FILE            what the codec played, silences included, as a WAV file: the\n"
           "                        codec's exact output, as long as the board time it covers\n"
           "  --wav-gain DB         a gain for the --wav file (default 0: the codec's exact output)\n"
           "  --speaker-gain DB     the window's speaker volume, the amplifier after the codec (default\n"
           "                        24, which gives the game's tunes a comfortable level; + and - in the\n"
           "                        window change it); loud peaks are held under full scale, never clipped\n"
           "  --window-shot FILE    PNG of the whole window when the run ends (window front end)\n"
           "  --screenshot-dir DIR  where the screenshot key writes (default: the pictures folder,\n"
           "                        XDG_PICTURES_DIR or ~/Pictures, if there is one; else the current one);\n"
           "                        a missing last folder is made\n"
           "  --gdb PORT            serve the GDB remote protocol on 127.0.0.1:PORT, halted at main;\n"
           "                        headless unless --window or --terminal is given, where the board\n"
           "                        is played while it runs and paused while the debugger holds it\n"
           "  --gdb-wait-reset      with --gdb: halted at the reset vector, before the monitor runs\n"
           "  --gdb-run             with --gdb: the board runs; a debugger that connects stops it\n"
           "  --entry-mode MODE     mode the monitor enters main in: svc (default), irq, fiq, abt, und, sys, usr\n"
           "  --trace KINDS[:FILE]  one line per event of these kinds (comma-separated) to FILE (default:\n"
           "                        standard error): io (device register accesses), irq (requests,\n"
           "                        entries, returns), exc (exceptions), unimp (what the board does not\n"
           "                        model), guest (the firmware's errors), or all; at most 1 GiB, then a\n"
           "                        last line says the trace stops there and the run goes on;\n"
           "                        io=NAME,... keeps the io lines of devices, registers or address ranges\n"
           "                        (io=uart0,timers or io=UTXH0 or io=0x01d00000-0x01d0002f), and\n"
           "                        @FROM..UNTIL a window of board time (io,irq@2s..3s)\n"
           "  --vcd FILE[:SIGNALS]  the board's lines as waveforms in board time, a VCD file (GTKWave\n"
           "                        opens it): leds, segments (the latch and each bar), keypad (the\n"
           "                        keys, the rows and columns of each scan, the key-down line),\n"
           "                        buttons, irq (each source's request, IRQ and FIQ), uart0 and uart1\n"
           "                        (tx and rx bit by bit at the line's rate) and iis (the word clock,\n"
           "                        fast: only when named); SIGNALS picks scopes or signals,\n"
           "                        comma-separated (keypad,irq.EINT1,uart0.tx or all); the last colon\n"
           "                        ends FILE\n"
           "  --no-fast-forward     run every instruction of the loops the firmware only waits in (by\n"
           "                        default their passes are counted without running them: the same\n"
           "                        run, faster)\n"
           "  --timing board|fixed  how board time passes: board (default) costs each instruction by the\n"
           "                        ARM7TDMI's cycles (S, N, I; multiplies by their operand) and each\n"
           "                        access by its bank's wait states, bus width and SDRAM rows as the\n"
           "                        memory controller is set, with the cache and write buffer as SYSCFG\n"
           "                        sets them (not the refresh's, the LCD's or the DMA's share of the\n"
           "                        bus); fixed costs every instruction four cycles, as before\n"
           "  --record FILE         every input from outside (keys, buttons, bounce, UART bytes,\n"
           "                        debugger writes) as an input script, which replays the run\n"
           "  --save-state-at TIME:FILE  the board's state at a board time (repeatable)\n"
           "  --load-state FILE     the run goes on from a saved state (times still count from reset)\n"
           "  --profile FILE        the MCLK cycles of every instruction by function and call stack, as\n"
           "                        folded stacks (`main;dispatch_loop;dummy_move() 1234`, what\n"
           "                        flame-graph viewers read); interrupts and exceptions are frames of\n"
           "                        their own; at the end a table on standard error: the top functions\n"
           "                        by self and total cycles, each interrupt's handler (count, min/mean/max\n"
           "                        cycles, share of its period), the longest time with IRQ masked\n"
           "  --timeline FILE       the interrupt handlers, the exceptions and the game's event-queue\n"
           "                        handlers as spans of board time, trace-event JSON (Perfetto,\n"
           "                        chrome://tracing)\n"
           "  --coverage FILE       the firmware's source lines the run executed, as an lcov tracefile\n"
           "                        (from the ELF's line table; merge runs with lcov -a, make HTML with\n"
           "                        genhtml)\n"
           "  --history-memory SIZE  the most memory the checkpoints of going back hold (256M by default;\n"
           "                        K, M, G: KiB, MiB, GiB); older ones are thinned out to keep to it\n"
           "  --describe            print the board's memory map and what each device models, and exit\n"
           "  --version             the emulator's version\n"
           "  -h, --help            this text\n"
           "Options take their value as `--opt VALUE` or `--opt=VALUE`.\n"
           "Times are board time from reset, as 2s, 1.5s or 1500ms; a plain number is seconds for\n"
           "--run-for and milliseconds for --screenshot-at and in input scripts.\n"
           "Exit status: 0 run ended as asked, 3 firmware in its fatal-error loop, 2 bad options or files,\n"
           "1 emulator fault or an output that could not be written, 4 the panel differs from\n"
           "--screenshot-matches; 130 after SIGINT and 143 after SIGTERM (the outputs still written).\n"
           "When main returns (\"main returned r0 = N\" on standard error) the run ends with status 0,\n"
           "or with N & 0xff under --semihosting, which also ends the run with the status of a\n"
           "semihosting exit (a status whose low byte is 0 but is not 0 itself gives 1).\n";
}

// getopt_long keeps its position and results in globals (optind, optarg, optopt), so two calls
// must not run at the same time.
Options parse_options(const std::vector<std::string> &args) {
    // getopt_long takes index 0 for the program's name and starts reading at 1, so a name has to
    // stand in front of the arguments.
    std::vector<std::string> words{"tarvo-emu"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of `words`, which must therefore not grow or change
    // from here on.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // The array ends in a null pointer, as main's does. argc is taken from `words` and so leaves
    // it out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options o;
    optind = 0;  // a fresh scan on every call (glibc)
    opterr = 0;  // the messages are ours
    // `+`: the first word that is not an option ends the options; `:` reports a missing value.
    for (int code; (code = getopt_long(argc, argv.data(), "+:h", kLongOptions, nullptr)) != -1;) {
        // optopt holds the code of the option whose value is missing: `--elf` as the last word
        // gives "--elf needs a value". Anywhere else the next word is taken as the value, even one
        // that starts with dashes.
        if (code == ':')
            throw UsageError(option_name(optopt) + " needs a value");
        // optind has already moved past a refused long option, so the word before it is the one to
        // report.
        if (code == '?')
            throw refused(optopt, argv[optind - 1]);
        // optarg is null for an option that takes no value, and a string_view must not be built
        // from a null pointer.
        apply(o, code, optarg ? optarg : "");
    }
    // `+` also keeps getopt_long from reordering argv, so optind is a valid index into `words`
    // too. Scanning stops at the first such word: `foo --help` fails on `foo` and --help is never
    // seen.
    if (optind < argc)
        throw UsageError("unexpected argument `" + words[static_cast<std::size_t>(optind)] + "`");
    // These compare options with one another, so they have to wait until the last one is stored;
    // the order on the command line then makes no difference.
    check_shots_in_run(o);
    check_gdb(o);
    check_serial(o);
    // Zero is also the default, so `--wav-gain 0` without --wav cannot be told from no option at
    // all and passes.
    if (o.wav_gain_db != 0 && !o.wav)
        throw UsageError("--wav-gain is the gain of the --wav recording: give --wav FILE too");
    return o;
}

}  // namespace tarvo
