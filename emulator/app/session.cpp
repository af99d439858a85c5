/*
 * Sets up one run from its options, drives it without a screen and turns its outcome into files
 * and an exit status. The constructor checks the files, loads the firmware, attaches sinks,
 * instruments and serial links to the board, and loads a saved state last. run_headless() steps
 * the board until something ends the run, calls finish() to complete the outputs, and only then
 * asks for the status. A failed write during the run or in finish() does not stop it: it sets
 * write_failed_, which scheduled callbacks and finish() share.
 */
#include "app/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/default_files.h"
#include "app/input_schedule.h"
#include "app/screenshot_match.h"
#include "app/stop_signals.h"
#include "core/file_checks.h"
#include "core/hex.h"
#include "devices/panel.h"
#include "devices/segs.h"
#include "devices/sound_output.h"
#include "formats/input_script.h"
#include "formats/state_file.h"

namespace tarvo {

namespace {

// The game's load map goes with the game: another image gets no assets unless it asks for them.
std::optional<std::filesystem::path> assets_for(const std::filesystem::path &elf, const Options &o,
                                                const DefaultFiles &defaults) {
    if (o.assets)
        return o.assets;
    // equivalent() compares the files on disk, so a link to the default game or another spelling
    // of its path counts as the game. With `ec` passed, a missing file gives false rather than an
    // exception.
    std::error_code ec;
    if (std::filesystem::equivalent(elf, defaults.game_elf, ec) && std::filesystem::exists(defaults.asset_map, ec))
        return defaults.asset_map;
    return std::nullopt;
}

void require_readable(const std::filesystem::path &file, const char *what, Reading reading = Reading::Whole) {
    if (auto why = why_unreadable(file, reading))
        throw LoadError(file.string() + ": cannot read the " + what + ": " + *why);
}

void require_writable(const std::optional<std::filesystem::path> &file, const char *what) {
    if (!file)
        return;
    if (auto why = why_unwritable(*file))
        throw LoadError(file->string() + ": cannot write the " + what + ": " + *why);
}

// A missing last folder is made (its parent must be there), as `mkdir` would.
void require_writable_folder(const std::optional<std::filesystem::path> &folder, const char *what) {
    if (!folder)
        return;
    std::error_code ec;
    // symlink_status() looks at the link itself, so a dangling link is not taken for a missing
    // folder; the is_directory() test below refuses it. create_directory() also returns false,
    // with `ec` clear, when the folder has appeared in the meantime, hence the last condition.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*folder, ec)) &&
        !std::filesystem::create_directory(*folder, ec) && ec)
        throw LoadError(folder->string() + ": cannot write the " + what + ": cannot make the folder: " + ec.message());
    if (!std::filesystem::is_directory(*folder, ec))
        throw LoadError(folder->string() + ": cannot write the " + what + ": " +
                        (std::filesystem::exists(*folder, ec) ? "it is not a folder" : "there is no such folder"));
    // Creating a file in a folder takes both write and search permission on it.
    if (access(folder->c_str(), W_OK | X_OK) != 0)
        throw LoadError(folder->string() + ": cannot write the " + what + ": " + std::strerror(errno));
}

struct Output {
    std::string option;
    std::filesystem::path file;
};

// Every file the run writes, with the option that names it.
std::vector<Output> outputs(const Options &o) {
    std::vector<Output> out;
    auto add = [&out](const char *option, const std::optional<std::filesystem::path> &file) {
        if (file)
            out.push_back({option, *file});
    };
    add("--uart-out", o.uart_out);
    add("--screenshot", o.screenshot);
    for (const auto &shot : o.screenshots_at)
        add("--screenshot-at", shot.file);
    add("--wav", o.wav);
    add("--window-shot", o.window_shot);
    // Without trace kinds the constructor never opens the trace file, so it cannot clash with
    // another output.
    if (o.trace_kinds)
        add("--trace", o.trace_file);
    add("--vcd", o.vcd);
    add("--record", o.record);
    add("--profile", o.profile);
    add("--timeline", o.timeline);
    add("--coverage", o.coverage);
    for (const auto &state : o.save_states_at)
        add("--save-state-at", state.file);
    return out;
}

// Two outputs to one file would leave only the one written last.
void require_distinct_outputs(const Options &o) {
    auto all = outputs(o);
    // Each pair is compared once: three outputs give (0,1), (0,2) and (1,2). The first clash
    // throws, and the message names both paths when one file is spelled in two ways.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (same_output(all[i].file, all[j].file))
                throw LoadError((all[i].file == all[j].file
                                     ? all[i].file.string() + ": " + all[i].option + " and " + all[j].option +
                                           " both write this file"
                                     : all[i].file.string() + " (" + all[i].option + ") and " + all[j].file.string() +
                                           " (" + all[j].option + ") are the same file") +
                                ": give each output a file of its own");
}

// Every file the run reads or writes, before any is loaded, created or emptied.
void check_files(const std::filesystem::path &elf, const std::optional<std::filesystem::path> &assets,
                 const Options &o) {
    require_distinct_outputs(o);
    require_readable(elf, "firmware image");
    if (o.screenshot_matches)
        require_readable(*o.screenshot_matches, "picture");
    if (assets)
        require_readable(*assets, "load map");
    if (o.input)
        require_readable(*o.input, "input script");
    // "-" is standard input and has no path to check. The others are read piece by piece while the
    // board runs, so they are checked as a stream and not as a whole file.
    for (const auto &file : o.uart_in)
        if (file && !is_stdin(*file))
            require_readable(*file, "UART input", Reading::Stream);
    require_writable(o.uart_out, "console output");
    require_writable(o.screenshot, "screenshot");
    for (const auto &shot : o.screenshots_at)
        require_writable(shot.file, "screenshot");
    require_writable(o.wav, "sound file");
    require_writable(o.window_shot, "window screenshot");
    require_writable(o.trace_file, "trace");
    require_writable(o.vcd, "waveforms");
    require_writable(o.record, "recording");
    require_writable(o.profile, "profile");
    require_writable(o.timeline, "timeline");
    require_writable(o.coverage, "coverage");
    for (const auto &state : o.save_states_at)
        require_writable(state.file, "save state");
    if (o.load_state)
        require_readable(*o.load_state, "save state");
    require_writable_folder(o.screenshot_dir, "screenshots");
}

// How long the fatal-error blink is watched before the run ends: long enough to read the digit.
constexpr Time kFatalGrace = 100 * kMillisecond;

// Under --semihosting, SYS_READC reads UART0's input: standard input when nothing else is named
// for it (and the terminal's keys do not come from there).
bool stdin_to_uart0(const Options &o) {
    // UART1 on standard input rules this out, since two readers of one stream would split its
    // bytes between them.
    return o.semihosting && !o.uart_in[0] && !uart_reads_stdin(o, 1) && o.front_end != FrontEnd::Terminal;
}

// The status the shell sees for the firmware's own: its low byte, but never 0 for a failure.
int shell_status(std::uint32_t status) {
    if (status == 0)
        return kExitOk;
    // A status of 3 stays 3 and 0x1ff becomes 255, but 0x100 has a low byte of 0, which the shell
    // would take for success, so it becomes kExitFault.
    return (status & 0xff) != 0 ? static_cast<int>(status & 0xff) : kExitFault;
}

}  // namespace

Session::Session(const Options &options) : options_(options) {
    DefaultFiles defaults = default_files();
    auto elf = options_.elf.value_or(defaults.game_elf);
    auto assets = assets_for(elf, options_, defaults);
    check_files(elf, assets, options_);
    // The picture is held in memory from here on, so a --screenshot that finish() writes over the
    // same file does not change what compare_panel() compares with.
    if (options_.screenshot_matches)
        wanted_panel_ = read_panel_picture(*options_.screenshot_matches);
    board_.set_print_warnings(true);
    board_.load_elf(elf);
    if (assets)
        board_.load_assets(*assets);
    if (options_.entry_psr)
        board_.set_entry_psr(*options_.entry_psr);
    board_.set_fast_forward(options_.fast_forward);
    if (options_.history_memory)
        history_.set_memory(*options_.history_memory);
    board_.set_timing(options_.timing);
    board_.set_semihosting(options_.semihosting);
    if (options_.uart_out) {
        uart_out_ = std::fopen(options_.uart_out->c_str(), "wb");
        if (!uart_out_)
            throw LoadError(options_.uart_out->string() + ": cannot write: " + std::strerror(errno));
    }
    if (options_.trace_kinds) {
        trace_out_ = options_.trace_file ? std::fopen(options_.trace_file->c_str(), "w") : stderr;
        if (!trace_out_)
            throw LoadError(options_.trace_file->string() + ": cannot write: " + std::strerror(errno));
        board_.start_trace(options_.trace_kinds, trace_out_, options_.trace_filter);
    }
    std::FILE *out = uart_out_ ? uart_out_ : stdout;
    // The sink keeps the raw FILE pointer, which the destructor closes, so the board must send it
    // no byte after that. Flushing at each newline shows whole lines at once even when the output
    // is a pipe or a file.
    board_.set_console_sink([out](std::uint8_t b) {
        std::fputc(b, out);
        if (b == '\n')
            std::fflush(out);
    });
    // This needs the ELF loaded, as the coverage and the profiler are built from the board's
    // image.
    instruments_ = std::make_unique<RunInstruments>(board_, options_, elf);
    if (options_.input)
        schedule_input(board_, read_input_script(*options_.input));
    for (const auto &shot : options_.screenshots_at) {
        // The callback holds its own copy of the path, but also `this`: the session must stay at
        // its address while the event is pending.
        auto file = shot.file;
        board_.scheduler().at(shot.at, [this, file] { write_screenshot(file); });
    }
    if (options_.wav) {
        wav_ =
            WavRecording::start(board_.sound(), *options_.wav, options_.wav_gain_db, DeviceLog(board_.log(), "sound"));
        if (!wav_)
            throw LoadError(options_.wav->string() + ": cannot write the sound file");
    }
    // The constructor already hands the board its first host bytes, and with uart_tcp_wait set it
    // blocks here until a client connects, before the board has run.
    serial_ = std::make_unique<SerialLinks>(board_, options_, stdin_to_uart0(options_));
    if (options_.vcd) {
        vcd_out_ = std::fopen(options_.vcd->c_str(), "w");
        if (!vcd_out_)
            throw LoadError(options_.vcd->string() + ": cannot write: " + std::strerror(errno));
        waveforms_ = std::make_unique<Waveforms>(board_, vcd_out_, options_.vcd_signals);
    }
    // This must come before start_history(), because load_state() compares the state's moment with
    // `end_`.
    if (options_.run_for)
        end_ = *options_.run_for;
    start_history();
}

// The recording hears every input, those a saved state brings too; a state is loaded last,
// once everything the run writes is in place to hear the run again up to it.
void Session::start_history() {
    if (options_.record) {
        recorder_.emplace(*options_.record);
        history_.set_input_observer([this](const TimedInput &input) { recorder_->write(input); });
        // After a rewind the recorder starts again from the inputs the history then holds, rather
        // than adding to what it had written.
        board_.on_rewound([this] { recorder_->restart(history_.inputs()); });
    }
    for (const auto &state : options_.save_states_at) {
        auto file = state.file;
        board_.at_boundary(state.at, [this, file] { write_state(file); });
    }
    if (options_.load_state)
        load_state(*options_.load_state);
}

// Loading runs the board to the state's moment: a moment past the run's end is refused first.
void Session::load_state(const std::filesystem::path &file) {
    Time at = read_state_file(file).at.time;
    // A state exactly at the end of the run is accepted. Only the state's time is used here; the
    // history is given the path and does the loading.
    if (at > end_)
        throw LoadError(file.string() + ": the save state is at " + script_time(at) +
                        " ms, after the end of the run (--run-for, " + script_time(end_) + " ms)");
    history_.load_state(file);
}

void Session::write_state(const std::filesystem::path &file) {
    // This runs as a board callback in the middle of a run, so the error becomes a warning and a
    // flag, and the run goes on.
    try {
        history_.save_state(file);
    } catch (const LoadError &e) {
        board_.warn(e.what());
        write_failed_ = true;
    }
}

// A warning rather than a line on standard error: the terminal front end holds those back while
// its screen is up.
void Session::write_screenshot(const std::filesystem::path &file) {
    if (board_.panel().write_png(file))
        return;
    board_.warn(file.string() + ": cannot write the screenshot");
    write_failed_ = true;
}

void Session::compare_panel() {
    if (!wanted_panel_)
        return;
    // A mismatch gets a flag of its own, apart from write_failed_, as no write has failed.
    if (auto difference = panel_difference(board_.panel().grey(), *wanted_panel_)) {
        std::fprintf(stderr, "tarvo: the panel differs from %s: %s\n", options_.screenshot_matches->c_str(),
                     difference->c_str());
        panel_differs_ = true;
    }
}

Session::~Session() {
    if (uart_out_)
        std::fclose(uart_out_);
    // The trace may go to stderr, which the session did not open and must not close.
    if (trace_out_ && trace_out_ != stderr)
        std::fclose(trace_out_);
    if (vcd_out_)
        std::fclose(vcd_out_);
}

// Tells why the board stopped and gives kExitFatal in each case. stdout is flushed first so that
// the firmware's last console output comes before the message.
int Session::stopped_status(std::optional<unsigned> digit_seen) {
    std::fflush(stdout);
    if (board_.monitor_halted()) {
        std::fprintf(stderr, "tarvo: the monitor stopped the board on an unexpected exception\n");
        return kExitFatal;
    }
    // A digit lit now wins; `digit_seen` stands in when the run ended in the dark phase of the
    // blink.
    auto digit = board_.segs().digit();
    if (!digit)
        digit = digit_seen;
    if (digit)
        std::fprintf(stderr, "tarvo: the firmware stopped in its fatal-error loop showing %X\n", *digit);
    else
        std::fprintf(stderr, "tarvo: the firmware stopped in its fatal-error loop\n");
    return kExitFatal;
}

// Gives a status when the firmware ended itself or a signal came, else nothing, which leaves the
// caller to look for a fatal stop. The firmware's own exit is asked first, so it wins over a
// signal caught in the same slice.
std::optional<int> Session::ending_status() {
    std::fflush(stdout);
    if (auto exit = board_.firmware_exit()) {
        if (exit->way == FirmwareExit::Way::Semihosting)
            return shell_status(exit->value);
        // The value is shown signed: 0xffffffff prints as -1. Under semihosting it also becomes
        // the status, here 255; otherwise a return from main counts as kExitOk whatever r0 holds.
        std::fprintf(stderr, "tarvo: main returned r0 = %d\n", static_cast<std::int32_t>(exit->value));
        return options_.semihosting ? shell_status(exit->value) : kExitOk;
    }
    if (int signal = StopSignals::caught()) {
        std::fprintf(stderr, "tarvo: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
        // SIGINT, number 2, gives kExitSignal + 2, so the shell can tell the signals apart.
        return kExitSignal + signal;
    }
    return std::nullopt;
}

// Completes the outputs one after another; a failure sets write_failed_ and the rest are still
// tried. The destructor ignores what fclose() returns, so a failed write has to be noticed here.
void Session::finish() {
    if (!instruments_->finish())
        write_failed_ = true;
    if (recorder_ && !recorder_->finish())
        write_failed_ = true;
    if (options_.screenshot)
        write_screenshot(*options_.screenshot);
    compare_panel();
    if (wav_ && !wav_->finish())
        write_failed_ = true;
    // fflush() reports only what is still buffered; ferror() also catches a write that failed
    // earlier in the run.
    if (trace_out_ && (std::fflush(trace_out_) != 0 || std::ferror(trace_out_))) {
        std::fprintf(stderr, "tarvo: %s: writing the trace failed: %s\n",
                     options_.trace_file ? options_.trace_file->c_str() : "standard error", std::strerror(errno));
        write_failed_ = true;
    }
    if (waveforms_) {
        // finish() comes before failed(), so that an error in the last writes is counted too.
        waveforms_->finish();
        if (waveforms_->failed()) {
            std::fprintf(stderr, "tarvo: %s: writing the waveforms failed: %s\n", options_.vcd->c_str(),
                         std::strerror(errno));
            write_failed_ = true;
        }
    }
    std::FILE *out = uart_out_ ? uart_out_ : stdout;
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "tarvo: %s: writing the console failed: %s\n",
                     options_.uart_out ? options_.uart_out->c_str() : "standard output", std::strerror(errno));
        write_failed_ = true;
    }
}

// A firmware that stopped on purpose, in a branch to itself with IRQ and FIQ masked (the way
// one ends when it finds itself in a mode it cannot work in), is told of: nothing else shows it.
void Session::say_if_stopped_for_good() {
    const Cpu &cpu = board_.cpu();
    std::uint32_t pc = cpu.pc();
    // The low 24 bits, fffffe, are an offset of -2 words, or -8 bytes. An ARM branch counts from
    // its own address plus 8, so the target is the branch itself.
    constexpr std::uint32_t kBranchToSelf = 0xeafffffe, kMasked = psr::kMasks;
    // The encoding holds only in ARM state, so Thumb is ruled out first. A loop with an interrupt
    // unmasked may just be waiting for it and is not reported. ram_at() stands before read32(), so
    // an address outside RAM is not read.
    if (cpu.thumb() || (cpu.cpsr() & kMasked) != kMasked || !board_.ram_at(pc, 4) || board_.read32(pc) != kBranchToSelf)
        return;
    // The function it stopped in: the nearest one at or below the PC.
    const auto &names = board_.image().names;
    // With names at 0x100 and 0x200 and a PC of 0x1f0, upper_bound() finds 0x200 and the entry
    // before it is the function. A PC below the first name gives begin(), which has no entry
    // before it, so no name is printed.
    auto after = names.upper_bound(pc);
    std::string in = after == names.begin() ? "" : " (in " + std::prev(after)->second + ")";
    std::fprintf(stderr,
                 "tarvo: the firmware stopped for good at %s%s, in %s mode: a branch to itself with IRQ and "
                 "FIQ masked\n",
                 hex(pc).c_str(), in.c_str(), psr::mode_name(cpu.cpsr()));
}

// Runs the board in slices of 10 ms of board time, since a signal and the fatal-error loop are
// looked for only between slices. `signals` has to live as long as the loop that asks for caught
// signals.
int run_headless(Session &session) {
    Board &board = session.board();
    StopSignals signals;
    const Time slice = 10 * kMillisecond;
    Time fatal_at = kNever;
    std::optional<unsigned> digit_seen;  // in the fatal-error blink, whose dark phase may end the run
    while (board.now() < session.end_time() && !StopSignals::caught()) {
        // The last slice is cut to end on the run's end: an end at 25 ms gives steps of 10, 10 and
        // 5.
        Time step = std::min(slice, session.end_time() - board.now());
        if (board.run_for(step) == Stop::Halted)
            break;
        // Only the first sighting sets the time, at the end of a slice. Seen at 30 ms, the loop
        // goes on until 130 ms unless something else ends it sooner.
        if (board.fatal_entered() && fatal_at == kNever)
            fatal_at = board.now();
        // The digit is kept from slice to slice, so a dark display at the end does not lose it.
        if (fatal_at != kNever && board.segs().digit())
            digit_seen = board.segs().digit();
        if (fatal_at != kNever && board.now() >= fatal_at + kFatalGrace)
            break;
    }
    // The outputs are completed before the status is worked out, so they are written whichever way
    // the loop ended.
    session.finish();
    if (auto status = session.ending_status())
        return *status;
    if (board.monitor_halted() || fatal_at != kNever)
        return session.stopped_status(digit_seen);
    // Reached only when no exit, signal or fatal stop explains the end, so this message does not
    // come on top of another one.
    session.say_if_stopped_for_good();
    return kExitOk;
}

}  // namespace tarvo
