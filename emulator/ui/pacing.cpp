/*
 * Turns elapsed wall time into board time owed, counted from a pair of anchors that tie one board
 * time to one wall time. due() updates the speed measurement and returns a capped slice; resuming
 * moves both anchors to the present.
 */
#include "ui/pacing.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo {

namespace {

using Picoseconds = std::chrono::duration<std::int64_t, std::pico>;
// Takes the count in kMaxDebt as picoseconds, as board_span() does for Time.
constexpr Picoseconds kMaxDebtWall{static_cast<std::int64_t>(Pacer::kMaxDebt)};

Time board_span(Pacer::WallClock::duration wall) {
    auto ps = std::chrono::duration_cast<Picoseconds>(wall).count();
    return ps > 0 ? static_cast<Time>(ps) : 0;
}

}  // namespace

Pacer::Pacer(Time board, WallTime wall, double speed) : factor_(speed) { restart(board, wall); }

void Pacer::restart(Time board, WallTime wall) {
    board_anchor_ = window_board_ = board;
    wall_anchor_ = window_wall_ = wall;
    speed_.reset();
}

Time Pacer::due(Time board, WallTime wall) {
    if (paused_)
        return 0;
    measure(board, wall);
    Time target = board_anchor_ + scaled(board_span(wall - wall_anchor_));
    if (target <= board)
        return 0;
    Time debt = target - board;
    if (debt > scaled(kMaxDebt)) {
        // Too far behind: keep kMaxDebt of the debt (in wall time) and forget the rest.
        board_anchor_ = board;
        // Anchoring 100 ms back keeps the rest of the debt for later calls: at speed 1, 300 ms
        // behind becomes 100, of which 25 run now.
        wall_anchor_ = wall - std::chrono::duration_cast<WallClock::duration>(kMaxDebtWall);
        debt = scaled(kMaxDebt);
    }
    return std::min(debt, scaled(kMaxSlice));
}

void Pacer::set_paused(bool paused, Time board, WallTime wall) {
    if (paused == paused_)
        return;
    paused_ = paused;
    if (!paused_)
        restart(board, wall);
}

void Pacer::measure(Time board, WallTime wall) {
    auto elapsed = wall - window_wall_;
    if (elapsed < kSpeedWindow)
        return;
    // At least a second has elapsed here, so the divisor is not zero. Adding 0.5 below rounds to
    // the nearest percent.
    double ratio = static_cast<double>(board - window_board_) / static_cast<double>(board_span(elapsed));
    speed_ = static_cast<unsigned>(ratio * 100.0 + 0.5);
    window_board_ = board;
    window_wall_ = wall;
}

double pace_speed_from_environment() {
    const char *text = std::getenv("TARVO_TEST_SPEED");
    if (!text)
        return 1.0;
    char *end = nullptr;
    double speed = std::strtod(text, &end);
    // The whole text must be a number, so "8x" gives 1; NaN and infinity fail the range tests.
    return end != text && *end == '\0' && speed > 0 && speed < 1e6 ? speed : 1.0;
}

std::string Pacer::speed_text() const {
    if (paused_)
        return "paused";
    if (!speed_)
        return "";
    return std::to_string(*speed_) + "% speed";
}

}  // namespace tarvo
