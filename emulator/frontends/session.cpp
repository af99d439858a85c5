#include "frontends/session.h"

#include <cerrno>
#include <cstring>

#include "core/input_script.h"
#include "devices/panel.h"
#include "devices/segs.h"
#include "devices/sound_output.h"

namespace tarvo {

namespace {

std::filesystem::path default_assets(const Options &o) {
    auto game = std::filesystem::path(TARVO_FIRMWARE_DIR) / "game.elf";
    auto map = std::filesystem::path(TARVO_ASSETS_DIR) / "assets.map";
    std::error_code ec;
    if (std::filesystem::equivalent(o.elf, game, ec) && std::filesystem::exists(map))
        return map;
    return {};
}

// How long the fatal-error blink is watched before the run ends: long enough to read the digit.
constexpr Time kFatalGrace = 100 * kMillisecond;

}  // namespace

Session::Session(const Options &options) : options_(options) {
    board_.set_print_warnings(true);
    board_.load_elf(options_.elf);
    auto assets = options_.assets ? *options_.assets : default_assets(options_);
    if (!assets.empty())
        board_.load_assets(assets);
    board_.set_entry_psr(options_.entry_psr);
    if (options_.uart_out) {
        uart_out_ = std::fopen(options_.uart_out->c_str(), "wb");
        if (!uart_out_)
            throw LoadError(options_.uart_out->string() + ": cannot write: " + std::strerror(errno));
    }
    std::FILE *out = uart_out_ ? uart_out_ : stdout;
    board_.set_console_sink([out](std::uint8_t b) {
        std::fputc(b, out);
        if (b == '\n')
            std::fflush(out);
    });
    if (options_.input)
        schedule_input(board_, read_input_script(*options_.input));
    for (const auto &shot : options_.screenshots_at) {
        auto file = shot.file;
        board_.scheduler().at(shot.at, [this, file] {
            if (!board_.panel().write_png(file))
                board_.warn(file.string() + ": cannot write the screenshot");
        });
    }
    if (options_.wav && !board_.sound().record_wav(*options_.wav))
        throw LoadError(options_.wav->string() + ": cannot write the sound file");
    if (options_.run_for)
        end_ = *options_.run_for;
}

Session::~Session() {
    if (uart_out_)
        std::fclose(uart_out_);
}

int Session::stopped_status() {
    std::fflush(stdout);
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

void Session::finish() {
    if (options_.screenshot && !board_.panel().write_png(*options_.screenshot))
        std::fprintf(stderr, "tarvo: %s: cannot write the screenshot\n", options_.screenshot->c_str());
    board_.sound().finish();
    std::fflush(uart_out_ ? uart_out_ : stdout);
}

int run_headless(Session &session) {
    Board &board = session.board();
    const Time slice = 10 * kMillisecond;
    Time fatal_at = kNever;
    while (board.now() < session.end_time()) {
        Time step = std::min(slice, session.end_time() - board.now());
        if (board.run_for(step) == Stop::Halted)
            break;
        if (board.fatal_entered() && fatal_at == kNever)
            fatal_at = board.now();
        if (fatal_at != kNever && board.now() >= fatal_at + kFatalGrace)
            break;
    }
    session.finish();
    if (board.monitor_halted() || fatal_at != kNever)
        return session.stopped_status();
    return kExitOk;
}

}  // namespace tarvo
