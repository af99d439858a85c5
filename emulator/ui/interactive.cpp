/*
 * Drives the board one frame at a time for a front end: advance() serves the debugger, asks the
 * pacer how much board time is due, runs that slice and decides whether the run goes on. Pauses,
 * debugger holds and state loads act on the same pacer, so that wall time spent standing still is
 * not owed to the board. A slice sets halted_ and loading a state clears it; the status line, the
 * end test and the exit status read it.
 */
#include "ui/interactive.h"

#include "formats/elf.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app/screenshot_dir.h"
#include "devices/panel.h"

namespace tarvo {

InteractiveRun::InteractiveRun(Session &session)
    : session_(session), pace_speed_(pace_speed_from_environment()),
      pacer_(session.board().now(), Pacer::WallClock::now(), pace_speed_), frame_start_(Pacer::WallClock::now()),
      screenshot_dir_(session.options().screenshot_dir.value_or(default_screenshot_dir())) {
    const Options &o = session.options();
    if (!o.gdb_port)
        return;
    try {
        debugger_.emplace(session.board(), session.history(), *o.gdb_port, session.end_time(), o.gdb_start);
    } catch (const std::system_error &e) {
        throw UsageError(e.what());
    }
    // Setting up the debugger may take wall time after the initialiser list made the pacer, so the
    // pacer is made anew and the board starts owing nothing.
    pacer_ = Pacer(session.board().now(), Pacer::WallClock::now(), pace_speed_);
}

bool InteractiveRun::serve_debugger() {
    if (!debugger_)
        return true;
    debugger_->poll(std::chrono::milliseconds(0));
    if (auto ending = debugger_->ending(); ending && *ending != GdbEnding::Detached)
        return false;
    // The wall clock the debugger holds the board for is not owed to the board afterwards.
    bool held = debugger_->holds_board();
    auto now = Pacer::WallClock::now();
    // Only a pause made here is undone here: if the player had paused before the debugger took
    // hold, paused_for_debugger_ stays false and the release leaves that pause alone.
    if (held && !held_by_debugger_ && !pacer_.paused()) {
        pacer_.set_paused(true, board().now(), now);
        paused_for_debugger_ = true;
    } else if (!held && held_by_debugger_ && paused_for_debugger_) {
        pacer_.set_paused(false, board().now(), now);
        paused_for_debugger_ = false;
    }
    held_by_debugger_ = held;
    return true;
}

void InteractiveRun::run_board(Time slice) {
    // Once detached, the debugger object remains but has an ending, so the board is run directly
    // again.
    if (debugger_ && !debugger_->ending()) {
        if (!debugger_->run(slice))
            halted_ = true;
    } else if (board().run_for(slice) == Stop::Halted) {
        halted_ = true;
    }
}

bool InteractiveRun::advance() {
    frame_start_ = Pacer::WallClock::now();
    Board &b = board();
    Time end = session_.end_time();
    if (!serve_debugger())
        return false;
    // A held board still counts as going on, because the front end's next call is what polls the
    // debugger again.
    if (held_by_debugger_)
        return true;
    if (b.now() >= end)
        return false;
    // The end time caps the slice: with 25 ms due and 10 ms left, 10 ms run. The check above keeps
    // the difference positive.
    Time slice = std::min(pacer_.due(b.now(), frame_start_), end - b.now());
    if (slice > 0 && !halted_)
        run_board(slice);
    if (b.firmware_exit() || StopSignals::caught())
        return false;
    // The console's bytes reach their file or terminal as they come, not only at line ends: a
    // prompt has none.
    std::fflush(nullptr);
    // A halted board never reaches a set end time: the run ends there, as a headless one would.
    return b.now() < end && !(halted_ && end != kNever);
}

void InteractiveRun::toggle_pause() { pacer_.set_paused(!pacer_.paused(), board().now(), Pacer::WallClock::now()); }

// The first condition that holds wins: a board that halted after a fatal error reads "halted", and
// "paused" shows only when nothing before it applies.
std::string InteractiveRun::status() const {
    if (held_by_debugger_)
        return debugger_->connected() ? "halted by the debugger"
                                      : "waiting for GDB on 127.0.0.1:" + std::to_string(debugger_->port());
    if (session_.board().firmware_exit())
        return "exited";
    if (halted_)
        return "halted";
    if (session_.board().fatal_entered())
        return "fatal error";
    std::string speed = pacer_.speed_text();
    return speed.empty() ? "running" : speed;
}

std::string InteractiveRun::history() const {
    const Checkpoints &held = session_.history().checkpoints();
    const Checkpoint *first = held.first();
    char text[64];
    // With no checkpoint held, the present board time is shown. Shifting by 20 bits gives whole
    // megabytes, rounded down.
    std::snprintf(text, sizeof text, "back to %.1f s, %zu/%zu MB",
                  to_seconds(first ? first->at.time : session_.board().now()), held.bytes() >> 20, held.budget() >> 20);
    return text;
}

std::string InteractiveRun::screenshot() {
    char name[40];
    // Board time 12.345 s gives tarvo-00012345ms.png; another shot at the same board millisecond,
    // as during a pause, gets the same name.
    std::snprintf(name, sizeof name, "tarvo-%08llums.png",
                  static_cast<unsigned long long>(board().now() / kMillisecond));
    std::error_code ec;
    auto file = std::filesystem::absolute(screenshot_dir_ / name, ec);
    if (ec)
        file = screenshot_dir_ / name;
    if (!board().panel().write_png(file))
        return "cannot write the screenshot " + file.string();
    return "screenshot: " + file.string();
}

std::string InteractiveRun::save_state() {
    char name[40];
    std::snprintf(name, sizeof name, "tarvo-%08llums.state",
                  static_cast<unsigned long long>(board().now() / kMillisecond));
    auto file = screenshot_dir_ / name;
    try {
        session_.history().save_state(file);
    } catch (const LoadError &e) {
        return std::string("cannot save the state: ") + e.what();
    }
    // Set only after a successful save, so a failed one leaves F9 with the earlier state.
    last_state_ = file;
    return "state saved: " + file.string() + " (F9 goes back to it)";
}

std::string InteractiveRun::load_state() {
    if (last_state_.empty())
        return "no state saved yet (F5 saves one)";
    try {
        session_.history().load_state(last_state_);
    } catch (const LoadError &e) {
        return std::string("cannot load the state: ") + e.what();
    }
    // The loaded state replaces the halted one, and the board's clock may have jumped. With the
    // old anchors, a jump ahead would leave the board standing until the wall clock caught up. The
    // new pacer also starts unpaused.
    halted_ = false;
    pacer_ = Pacer(board().now(), Pacer::WallClock::now(), pace_speed_);
    return "state loaded: " + last_state_.string();
}

std::chrono::milliseconds InteractiveRun::until_next_frame() const {
    auto left = frame_start_ + Pacer::kFramePeriod - Pacer::WallClock::now();
    // Rounding up keeps a remainder such as 0.4 ms from becoming a zero wait; a frame already due
    // gives zero.
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
}

int InteractiveRun::finish() {
    session_.finish();
    // The session's own ending status takes precedence over a halt or fatal error.
    if (auto status = session_.ending_status())
        return *status;
    if (halted_ || board().fatal_entered())
        return session_.stopped_status();
    return kExitOk;
}

namespace {

std::string printable(std::string_view piece) {
    std::string out;
    for (char c : piece)
        if (c >= ' ' && c <= '~')
            out.push_back(c);
        else if (c == '\t')
            out.push_back(' ');
    return out;
}

}  // namespace

// Works backwards from the end, so lines earlier than those asked for are not split. With width 3
// and count 2, "abcdefg" makes three pieces, of which "g" and then "def" are taken; the return
// puts them back in reading order.
std::vector<std::string> console_tail(std::string_view text, std::size_t count, std::size_t width) {
    std::vector<std::string> lines;  // last first
    if (text.empty() || width == 0)
        return lines;
    std::size_t end = text.size();
    if (text[end - 1] == '\n')
        --end;
    while (lines.size() < count) {
        // At end 0 the text begins with a line end, and end - 1 would wrap round and search the
        // whole text again.
        std::size_t line_end = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        std::size_t start = line_end == std::string_view::npos ? 0 : line_end + 1;
        std::size_t length = end - start;
        // Rounds up, so 7 characters at width 3 take 3 rows; an empty line still takes one.
        std::size_t pieces = length == 0 ? 1 : (length + width - 1) / width;
        for (std::size_t k = pieces; k-- > 0 && lines.size() < count;)
            lines.push_back(printable(text.substr(start + k * width, std::min(width, length - k * width))));
        if (line_end == std::string_view::npos)
            break;
        end = line_end;
    }
    return {lines.rbegin(), lines.rend()};
}

}  // namespace tarvo
