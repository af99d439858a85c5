// Real-time pacing of an interactive run: the board's clock follows the wall clock, so the game
// plays at the board's own speed.
//
// The board runs in short slices between two looks at the host (input, drawing). Each slice
// brings the board up to where the wall clock says it should be. A host too slow for real time
// falls behind; a debt above kMaxDebt is dropped instead of being caught up in a burst, so the
// game then runs evenly slower. The caller passes the wall time in, so the arithmetic here is
// the same whatever clock drives it. Headless runs never use this: they run on board time only.
//
// A speed factor other than 1 runs the board that many times faster than the wall clock (slices
// and debt scaled alike), so a test of a front end gets through its board time without waiting
// for it; the environment variable TARVO_TEST_SPEED sets it (see pace_speed_from_environment).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/time.h"

namespace tarvo {

class Pacer {
public:
    using WallClock = std::chrono::steady_clock;
    using WallTime = WallClock::time_point;

    // Behind the wall clock by more than this, the board forgets the rest of its debt.
    static constexpr Time kMaxDebt = 100 * kMillisecond;
    // The most board time one slice runs, so the host's input is looked at often enough.
    static constexpr Time kMaxSlice = 25 * kMillisecond;
    // How often the front ends look at the host: 60 times a second.
    static constexpr auto kFramePeriod = std::chrono::microseconds(16667);
    // The length of wall time the speed is measured over.
    static constexpr auto kSpeedWindow = std::chrono::seconds(1);

    Pacer(Time board, WallTime wall, double speed = 1.0);

    // The board time to run now, the board being at `board` at wall time `wall`: at most
    // kMaxSlice, none while paused or while the board is ahead of the wall clock.
    Time due(Time board, WallTime wall);
    // Pausing stops the board's clock; resuming carries on from where the board is, owing nothing.
    void set_paused(bool paused, Time board, WallTime wall);
    bool paused() const { return paused_; }
    // Board time against wall time over the last whole measuring window, in percent; nothing
    // until a window has passed since the start or the last resume.
    std::optional<unsigned> speed_percent() const { return speed_; }
    // "100% speed", "paused", or "" before the first measurement.
    std::string speed_text() const;

private:
    void restart(Time board, WallTime wall);
    void measure(Time board, WallTime wall);
    Time scaled(Time span) const { return static_cast<Time>(static_cast<double>(span) * factor_); }

    Time board_anchor_;  // board time that corresponds to wall_anchor_
    WallTime wall_anchor_;
    Time window_board_;  // where the current speed window started
    WallTime window_wall_;
    std::optional<unsigned> speed_;
    bool paused_ = false;
    double factor_;
};

// The speed factor TARVO_TEST_SPEED asks for, meant for tests only: a positive number (8 runs
// the board eight times faster than the wall clock); 1 when it is unset or not such a number.
double pace_speed_from_environment();

}  // namespace tarvo
