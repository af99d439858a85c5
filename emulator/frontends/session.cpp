/*
 * Sets up a run from its options, runs it without a front end, and closes its outputs. The
 * constructor settles which files are used, checks them all, loads the board, and puts input and
 * timed screenshots on its clock, so that running the board is all that remains. run_headless()
 * then advances it in slices until the end time, a halt or a fatal error. finish() writes what is
 * due at the end, and comes before stopped_status(), which reports why the board stopped.
 */
#include "frontends/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_checks.h"
#include "frontends/input_schedule.h"
#include "devices/panel.h"
#include "devices/segs.h"
#include "devices/sound_output.h"
#include "frontends/default_files.h"

namespace tarvo {

namespace {

// The game's load map goes with the game: another image gets no assets unless it asks for them.
std::optional<std::filesystem::path> assets_for(const std::filesystem::path &elf, const Options &o,
                                                const DefaultFiles &defaults) {
    if (o.assets)
        return o.assets;
    std::error_code ec;
    // Compares the files themselves, not their names, so a relative path or a link to the game
    // still gets its map. With the error code, a missing file yields false and does not throw; a
    // missing default map just means no assets.
    if (std::filesystem::equivalent(elf, defaults.game_elf, ec) && std::filesystem::exists(defaults.asset_map, ec))
        return defaults.asset_map;
    return std::nullopt;
}

// Throws with the file, its role and the reason, which main prints before leaving with kExitUsage.
void require_readable(const std::filesystem::path &file, const char *what) {
    if (auto why = why_unreadable(file))
        throw LoadError(file.string() + ": cannot read the " + what + ": " + *why);
}

void require_writable(const std::optional<std::filesystem::path> &file, const char *what) {
    if (!file)
        return;
    if (auto why = why_unwritable(*file))
        throw LoadError(file->string() + ": cannot write the " + what + ": " + *why);
}

void require_writable_folder(const std::optional<std::filesystem::path> &folder, const char *what) {
    if (!folder)
        return;
    std::error_code ec;
    if (!std::filesystem::is_directory(*folder, ec))
        throw LoadError(folder->string() + ": cannot write the " + what + ": " +
                        (std::filesystem::exists(*folder, ec) ? "it is not a folder" : "there is no such folder"));
    // Creating a file in a folder takes search permission as well as write permission.
    if (access(folder->c_str(), W_OK | X_OK) != 0)
        throw LoadError(folder->string() + ": cannot write the " + what + ": " + std::strerror(errno));
}

// Every file the run reads or writes, before any is loaded, created or emptied.
void check_files(const std::filesystem::path &elf, const std::optional<std::filesystem::path> &assets,
                 const Options &o) {
    require_readable(elf, "firmware image");
    if (assets)
        require_readable(*assets, "load map");
    if (o.input)
        require_readable(*o.input, "input script");
    require_writable(o.uart_out, "console output");
    require_writable(o.screenshot, "screenshot");
    for (const auto &shot : o.screenshots_at)
        require_writable(shot.file, "screenshot");
    require_writable(o.wav, "sound file");
    require_writable(o.window_shot, "window screenshot");
    require_writable_folder(o.screenshot_dir, "screenshots");
}

// How long the fatal-error blink is watched before the run ends: long enough to read the digit.
constexpr Time kFatalGrace = 100 * kMillisecond;

}  // namespace

Session::Session(const Options &options) : options_(options) {
    DefaultFiles defaults = default_files();
    auto elf = options_.elf.value_or(defaults.game_elf);
    auto assets = assets_for(elf, options_, defaults);
    // Must come before the fopen and the WAV recording below: a mistyped image name should not
    // cost the user an earlier run's output.
    check_files(elf, assets, options_);
    board_.set_print_warnings(true);
    board_.load_elf(elf);
    if (assets)
        board_.load_assets(*assets);
    board_.set_entry_psr(options_.entry_psr);
    board_.set_fast_forward(options_.fast_forward);
    if (options_.uart_out) {
        // Opening with "wb" empties the file.
        uart_out_ = std::fopen(options_.uart_out->c_str(), "wb");
        if (!uart_out_)
            throw LoadError(options_.uart_out->string() + ": cannot write: " + std::strerror(errno));
    }
    std::FILE *out = uart_out_ ? uart_out_ : stdout;
    // The sink holds the stream by value, so the stream must stay open while the board can still
    // send. Flushing at each newline lets the output be followed line by line.
    board_.set_console_sink([out](std::uint8_t b) {
        std::fputc(b, out);
        if (b == '\n')
            std::fflush(out);
    });
    if (options_.input)
        schedule_input(board_, read_input_script(*options_.input));
    for (const auto &shot : options_.screenshots_at) {
        auto file = shot.file;
        // The event owns its copy of the path but points back to this session, which must
        // therefore stay in place while the board runs.
        board_.scheduler().at(shot.at, [this, file] { write_screenshot(file); });
    }
    if (options_.wav && !board_.sound().record_wav(*options_.wav, options_.wav_gain_db))
        throw LoadError(options_.wav->string() + ": cannot write the sound file");
    if (options_.run_for)
        end_ = *options_.run_for;
}

// A warning rather than a line on standard error: the terminal front end holds those back while
// its screen is up.
void Session::write_screenshot(const std::filesystem::path &file) {
    if (board_.panel().write_png(file))
        return;
    board_.warn(file.string() + ": cannot write the screenshot");
    // Only noted, so a failed picture does not stop the run.
    write_failed_ = true;
}

Session::~Session() {
    if (uart_out_)
        std::fclose(uart_out_);
}

int Session::stopped_status() {
    std::fflush(stdout);
    // Tested first, since a board stopped by the monitor has no fatal-error digit to report.
    if (board_.monitor_halted()) {
        std::fprintf(stderr, "tarvo: the monitor stopped the board on an unexpected exception\n");
        return kExitFatal;
    }
    auto digit = board_.segs().digit();
    if (digit)
        std::fprintf(stderr, "tarvo: the firmware stopped in its fatal-error loop showing %X\n", *digit);
    else
        std::fprintf(stderr, "tarvo: the firmware stopped in its fatal-error loop\n");
    return kExitFatal;
}

// A failure in one output is recorded and the others are still completed.
void Session::finish() {
    if (options_.screenshot)
        write_screenshot(*options_.screenshot);
    if (!board_.sound().finish())
        write_failed_ = true;
    std::FILE *out = uart_out_ ? uart_out_ : stdout;
    // The sink ignores what fputc returns, so ferror is needed to catch a write that failed
    // earlier; fflush reports only on the bytes left in the buffer.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "tarvo: %s: writing the console failed: %s\n",
                     options_.uart_out ? options_.uart_out->c_str() : "standard output", std::strerror(errno));
        write_failed_ = true;
    }
}

int run_headless(Session &session) {
    Board &board = session.board();
    // Short slices, because the fatal-error state is looked at only between them.
    const Time slice = 10 * kMillisecond;
    Time fatal_at = kNever;
    while (board.now() < session.end_time()) {
        // The last slice is trimmed to end exactly on time: with an end at 25 ms the steps are 10,
        // 10 and 5.
        Time step = std::min(slice, session.end_time() - board.now());
        if (board.run_for(step) == Stop::Halted)
            break;
        // Keeps the first sighting only; updating it on each slice would push the grace period
        // ahead forever.
        if (board.fatal_entered() && fatal_at == kNever)
            fatal_at = board.now();
        // Seen at 50 ms, a fatal error lets the board run on to 150 ms, unless the end time comes
        // first. The kNever test keeps the grace from being added to that marker.
        if (fatal_at != kNever && board.now() >= fatal_at + kFatalGrace)
            break;
    }
    session.finish();
    // A fatal error seen at any point decides the status, even when the run reached its end time.
    if (board.monitor_halted() || fatal_at != kNever)
        return session.stopped_status();
    return kExitOk;
}

}  // namespace tarvo
