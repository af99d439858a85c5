/*
 * Runs the board in step with wall time for a front end that works frame by frame. advance() marks
 * the start of a frame and runs the slice of board time the pacer says is due; until_next_frame()
 * counts from that same mark. A halt seen by advance() is kept in halted_, which status() and
 * finish() read later. console_tail() stands apart and needs no run.
 */
#include "frontends/interactive.h"

#include <algorithm>
#include <cstdio>

#include "devices/panel.h"
#include "frontends/screenshot_dir.h"

namespace tarvo {

InteractiveRun::InteractiveRun(Session &session)
    : session_(session), pacer_(session.board().now(), Pacer::WallClock::now()), frame_start_(Pacer::WallClock::now()),
      screenshot_dir_(session.options().screenshot_dir.value_or(default_screenshot_dir())) {}

bool InteractiveRun::advance() {
    frame_start_ = Pacer::WallClock::now();
    Board &b = board();
    Time end = session_.end_time();
    if (b.now() >= end)
        return false;
    // Capped at what is left before the end time, so the board never gets a slice reaching past
    // it.
    Time slice = std::min(pacer_.due(b.now(), frame_start_), end - b.now());
    // Once halted_ is set the board is not run again; without an end time advance() still returns
    // true, so the front end can stay up.
    if (slice > 0 && !halted_ && b.run_for(slice) == Stop::Halted)
        halted_ = true;
    // The console's bytes reach their file or terminal as they come, not only at line ends: a
    // prompt has none.
    std::fflush(nullptr);
    // A halted board never reaches a set end time: the run ends there, as a headless one would.
    return b.now() < end && !(halted_ && end != kNever);
}

void InteractiveRun::toggle_pause() { pacer_.set_paused(!pacer_.paused(), board().now(), Pacer::WallClock::now()); }

std::string InteractiveRun::status() const {
    if (halted_)
        return "halted";
    if (session_.board().fatal_entered())
        return "fatal error";
    std::string speed = pacer_.speed_text();
    return speed.empty() ? "running" : speed;
}

std::string InteractiveRun::screenshot() {
    char name[40];
    // Named by board time, so 1234 ms gives tarvo-00001234ms.png, and two shots within one
    // millisecond share a name.
    std::snprintf(name, sizeof name, "tarvo-%08llums.png", static_cast<unsigned long long>(board().now() / kMillisecond));
    std::error_code ec;
    auto file = std::filesystem::absolute(screenshot_dir_ / name, ec);
    if (ec)
        file = screenshot_dir_ / name;
    if (!board().panel().write_png(file))
        return "cannot write the screenshot " + file.string();
    return "screenshot: " + file.string();
}

std::chrono::milliseconds InteractiveRun::until_next_frame() const {
    auto left = frame_start_ + Pacer::kFramePeriod - Pacer::WallClock::now();
    // Rounded up, so 3.2 ms left becomes 4 and the wait does not end early; a late frame gives 0.
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
}

int InteractiveRun::finish() {
    session_.finish();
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

// Walks back from the end and stops at `count` rows, so older text is not scanned. With width 3
// and count 2, "ab\ncdefg\n" gives "cde" and "fg".
std::vector<std::string> console_tail(std::string_view text, std::size_t count, std::size_t width) {
    std::vector<std::string> lines;  // last first
    if (text.empty() || width == 0)
        return lines;
    std::size_t end = text.size();
    if (text[end - 1] == '\n')
        --end;
    while (lines.size() < count) {
        // At end 0 the text began with a newline: `end - 1` would wrap round and search the whole
        // text again.
        std::size_t line_end = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        std::size_t start = line_end == std::string_view::npos ? 0 : line_end + 1;
        std::size_t length = end - start;
        // An empty line still takes one row.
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
