// Pacing an interactive run to the wall clock: on time, ahead, far behind, paused. The wall
// times are made up; nothing here waits.
#include <gtest/gtest.h>

#include "ui/pacing.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(Pacer, RunsTheBoardUpToTheWallClockInCappedSlices) {
    Pacer::WallTime t0{};
    Pacer p(0, t0);
    EXPECT_EQ(p.due(0, t0 + 16667us), 16667 * kMicrosecond) << "on time";
    EXPECT_EQ(p.due(20 * kMillisecond, t0 + 16667us), 0u) << "ahead of the wall clock";
    EXPECT_EQ(p.due(0, t0 + 50ms), Pacer::kMaxSlice) << "one slice at most";
}

TEST(Pacer, AHostFarBehindDropsItsDebtInsteadOfCatchingUpInABurst) {
    Pacer::WallTime t0{};
    Pacer p(0, t0);
    Time board = 0, total = 0;
    for (Time d; (d = p.due(board, t0 + 2s)) > 0 && total < 10 * kSecond;) {
        board += d;
        total += d;
    }
    EXPECT_EQ(total, Pacer::kMaxDebt) << "2 s behind: only the last 100 ms are run";
}

// A test's speed factor scales everything the wall clock decides: the slice, its cap and the debt.
TEST(Pacer, ASpeedFactorRunsTheBoardThatManyTimesFasterThanTheWallClock) {
    Pacer::WallTime t0{};
    Pacer p(0, t0, 4.0);
    EXPECT_EQ(p.due(0, t0 + 10ms), 40 * kMillisecond) << "on time";
    EXPECT_EQ(p.due(0, t0 + 50ms), 4 * Pacer::kMaxSlice) << "one slice at most";
    Time board = 0, total = 0;
    for (Time d; (d = p.due(board, t0 + 2s)) > 0 && total < 100 * kSecond;) {
        board += d;
        total += d;
    }
    EXPECT_EQ(total, 4 * Pacer::kMaxDebt) << "2 s behind: only the last 100 ms of wall time are run";
}

TEST(Pacer, SpeedIsMeasuredOverAWindow) {
    Pacer::WallTime t0{};
    Pacer full(0, t0), half(0, t0);
    Time board_full = 0, board_half = 0;
    for (int i = 1; i <= 180; ++i) {
        auto wall = t0 + i * 16667us;
        board_full += full.due(board_full, wall);
        board_half += half.due(board_half, wall) / 2;  // a host that manages half of each slice
    }
    EXPECT_EQ(full.speed_text(), "100% speed");
    ASSERT_TRUE(half.speed_percent());
    EXPECT_LT(*half.speed_percent(), 100u);
}

TEST(Pacer, PausingStopsTheClockAndResumingOwesNothing) {
    Pacer::WallTime t0{};
    Pacer p(0, t0);
    p.set_paused(true, 0, t0 + 1s);
    EXPECT_EQ(p.due(0, t0 + 10s), 0u);
    EXPECT_EQ(p.speed_text(), "paused");
    p.set_paused(false, 0, t0 + 10s);
    EXPECT_EQ(p.due(0, t0 + 10s), 0u);
    EXPECT_EQ(p.due(0, t0 + 10s + 10ms), 10 * kMillisecond);
}

}  // namespace
}  // namespace tarvo
