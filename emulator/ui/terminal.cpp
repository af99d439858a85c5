// The terminal front end: the board in a text terminal, for a remote login or a machine without
// a display. The panel is drawn by the terminal screen (half-block characters), with the LEDs,
// the digit, the run's status and the key help on a line below it and the last console lines
// under that; the board's clock is paced to the wall clock. No sound. The screen is in colour
// unless NO_COLOR is set or TERM names a terminal without colours; a terminal that cannot move
// its cursor (TERM unset or "dumb") gets no screen: the run says so and goes on headless.
//
// Keys: 0-9 and a-f the keypad, z and x the left and right push buttons, p pause, s a PNG of the
// panel in the screenshot folder, q or Ctrl-C quits. A terminal reports presses but no
// releases, so each press holds the board's input for kTapTime of board time; the same key
// typed again while held (a held key repeating) holds it on. The terminal is put back as it was
// on the way out, however the run ends; the console's bytes the board kept (all of them but
// in a long run, which says how many went) are then written to standard output (unless
// --uart-out took them), followed by the warnings the run gave.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/session.h"
#include "devices/leds.h"
#include "devices/panel.h"
#include "devices/segs.h"
#include "ui/controls.h"
#include "ui/front_ends.h"
#include "ui/interactive.h"
#include "ui/terminal_screen.h"

namespace tarvo {

namespace {

constexpr Time kTapTime = 150 * kMillisecond;
constexpr auto kMessageTime = std::chrono::seconds(4);  // how long a screenshot's line stays
constexpr const char *kHelp = "keys 0-9 a-f, buttons z x, p pause, s screenshot, q quit";
constexpr char kCtrlC = 0x03, kEscape = 0x1b;

volatile std::sig_atomic_t g_stop_signal = 0;
void on_stop_signal(int) { g_stop_signal = 1; }

void write_all(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The terminal in raw mode (no echo, no line editing, Ctrl-C as a byte) on its alternate screen
// with the cursor hidden, and the signals that end a run caught, for the object's lifetime.
class TerminalMode {
public:
    TerminalMode() {
        raw_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (raw_) {
            termios t = saved_;
            t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &t);
        }
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        for (unsigned i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &action, &previous_[i]);
        write_all("\x1b[?1049h\x1b[?25l\x1b[2J");
    }
    ~TerminalMode() {
        write_all("\x1b[0m\x1b[?25h\x1b[?1049l");
        for (unsigned i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
        if (raw_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    TerminalMode(const TerminalMode &) = delete;
    TerminalMode &operator=(const TerminalMode &) = delete;

    static TerminalSize size() {
        winsize w{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0)
            return {};
        return {w.ws_col, w.ws_row};
    }

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    termios saved_{};
    bool raw_ = false;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

// The bytes typed, as keys: the escape sequences of arrows, function keys and the like are
// skipped whole, so that their letters do not work the keypad.
class KeyDecoder {
public:
    template <class OnKey>
    void feed(std::string_view bytes, OnKey on_key) {
        for (char c : bytes) {
            switch (state_) {
            case State::Text:
                if (c == kEscape)
                    state_ = State::Escape;
                else
                    on_key(c);
                break;
            case State::Escape:
                state_ = c == '[' ? State::Csi : c == 'O' ? State::Ss3 : State::Text;
                break;
            case State::Csi:  // parameters and intermediates until a final byte
                if (c >= 0x40 && c <= 0x7e)
                    state_ = State::Text;
                break;
            case State::Ss3:
                state_ = State::Text;
                break;
            }
        }
    }

private:
    enum class State { Text, Escape, Csi, Ss3 };
    State state_ = State::Text;
};

// Presses that release themselves kTapTime later on the board's clock.
class KeyTaps {
public:
    explicit KeyTaps(Board &board) : board_(board) {}
    ~KeyTaps() {
        for (Input input : kInputs)
            if (release_[input]) {
                board_.scheduler().cancel(release_[input]);
                board_.receive(released(input));
            }
    }
    KeyTaps(const KeyTaps &) = delete;
    KeyTaps &operator=(const KeyTaps &) = delete;

    void tap(Input input) {
        if (release_[input])
            board_.scheduler().cancel(release_[input]);
        else
            board_.receive(pressed(input));
        release_[input] = board_.scheduler().after(kTapTime, [this, input] {
            release_[input] = 0;
            board_.receive(released(input));
        });
    }

private:
    Board &board_;
    PerInput<Scheduler::EventId> release_;
};

class Terminal {
public:
    Terminal(InteractiveRun &run, bool colours) : run_(run), taps_(run.board()), screen_(colours) {}

    // Reads what was typed and acts on it; false once the player asked to quit.
    bool handle_input();
    void draw();
    // Waits for a key or the next frame.
    void wait(std::chrono::milliseconds timeout);

private:
    bool on_key(char c);

    InteractiveRun &run_;
    KeyTaps taps_;
    KeyDecoder decoder_;
    TerminalScreen screen_;
    bool input_done_ = false;  // standard input reached its end
    std::string message_;
    Pacer::WallTime message_until_{};
};

bool Terminal::handle_input() {
    if (g_stop_signal)
        return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (input_done_ || poll(&p, 1, 0) <= 0)
        return true;
    char bytes[256];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n == 0)
        input_done_ = true;
    bool going = true;
    if (n > 0)
        decoder_.feed({bytes, static_cast<std::size_t>(n)}, [&](char c) { going = going && on_key(c); });
    return going;
}

bool Terminal::on_key(char c) {
    if (auto input = input_for_char(c)) {
        taps_.tap(*input);
        return true;
    }
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'q':
    case kCtrlC:
        return false;
    case 'p':
        run_.toggle_pause();
        break;
    case 's':
        message_ = run_.screenshot();
        message_until_ = Pacer::WallClock::now() + kMessageTime;
        break;
    default:
        break;
    }
    return true;
}

void Terminal::draw() {
    Board &board = run_.board();
    if (!message_.empty() && Pacer::WallClock::now() >= message_until_)
        message_.clear();
    TerminalContent content;
    content.panel = &board.panel().pixels();
    content.leds[0] = board.leds().lit(Leds::kLeft);
    content.leds[1] = board.leds().lit(Leds::kRight);
    content.segments = board.segs().pattern();
    content.digit = board.segs().digit();
    content.status = run_.status() + " | " + run_.history();
    content.note = message_.empty() ? kHelp : message_;
    content.console = &board.console();
    write_all(screen_.update(TerminalMode::size(), content));
}

void Terminal::wait(std::chrono::milliseconds timeout) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, input_done_ ? 0 : 1, static_cast<int>(timeout.count()));
}

// Runs the board on the terminal's screen until the player quits or the run's end time.
void play(InteractiveRun &run, bool colours) {
    TerminalMode mode;
    Terminal terminal(run, colours);
    while (terminal.handle_input()) {
        bool going = run.advance();
        terminal.draw();
        if (!going)
            break;
        terminal.wait(run.until_next_frame());
    }
}

}  // namespace

int run_terminal(Session &session) {
    const char *term = std::getenv("TERM"), *no_color = std::getenv("NO_COLOR");
    TerminalKind kind = terminal_kind(term ? term : "", no_color && *no_color);
    if (kind == TerminalKind::Dumb) {
        std::fprintf(stderr,
                     "tarvo: this terminal cannot show the board (%s: no cursor movement): running headless "
                     "instead\n",
                     term && *term ? "TERM=dumb" : "TERM is not set");
        return run_headless(session);
    }
    Board &board = session.board();
    // While the screen is up, nothing else may write to the terminal: the console and the
    // warnings are shown on the screen and written out once it is gone.
    bool console_to_stdout = !session.options().uart_out;
    if (console_to_stdout)
        board.set_console_sink({});
    board.set_print_warnings(false);
    std::size_t warnings_before = board.warnings().size();

    InteractiveRun run(session);
    play(run, kind == TerminalKind::Grey256);

    if (console_to_stdout) {
        const std::string &kept = board.console();
        if (std::size_t dropped = board.console_sent() - kept.size())
            std::fprintf(stderr, "tarvo: the console's first %zu bytes are not kept; its last %zu follow\n", dropped,
                         kept.size());
        std::fwrite(kept.data(), 1, kept.size(), stdout);
        if (!kept.empty() && kept.back() != '\n')
            std::fputc('\n', stdout);
    }
    for (std::size_t i = warnings_before; i < board.warnings().size(); ++i)
        std::fprintf(stderr, "tarvo: warning: %s\n", board.warnings()[i].c_str());
    board.set_print_warnings(true);
    return run.finish();
}

}  // namespace tarvo
