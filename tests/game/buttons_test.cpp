// The push buttons during play: the right one steps the volume low, middle, high and round
// again, the left one resumes and pauses the menu music where it stopped.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

constexpr const char *kRightLine = "  - El pulsador derecho ha sido presionado\n";
constexpr std::uint32_t BDCSRC0 = 0x01f80010;

TEST_F(GameTest, ButtonsStepTheVolumeAndResumeAndPauseTheMusicDuringPlay) {
    start_game(Input::Key1);
    const std::uint32_t paused_at = board.device_read(BDCSRC0);
    auto lines = [&] { return count_of(board.console(), kRightLine); };

    tap(Input::PushRight);  // the first push-button interrupt only prepares the handler
    EXPECT_EQ(lines(), 0u);
    EXPECT_EQ(board.codec().volume(), volume_register(32));
    for (unsigned v : {20u, 40u, 60u, 20u}) {
        tap(Input::PushRight);
        EXPECT_EQ(board.codec().volume(), volume_register(v)) << "press " << lines();
        EXPECT_EQ(board.device_read(EXTINTPND) & 0xc, 0u) << "the right button's request left pending";
    }
    EXPECT_EQ(lines(), 4u);
    EXPECT_FALSE(iis_running()) << "the game starts silent";

    tap(Input::PushLeft);
    ASSERT_TRUE(iis_running()) << "the left button did not resume the music";
    const std::uint32_t resumed_at = board.device_read(BDCSRC0);
    EXPECT_GT(resumed_at, paused_at);
    EXPECT_LT(resumed_at, paused_at + 32000) << "the menu music did not go on where it stopped";
    EXPECT_GT(listen(200 * kMillisecond).peak, 0);
    tap(Input::PushLeft);
    EXPECT_FALSE(iis_running());
    EXPECT_EQ(listen(200 * kMillisecond).frames, 0u);

    // A press of one button while the other is held counts once, and nothing else happens.
    board.receive(pressed(Input::PushLeft));
    board.run_for(50 * kMillisecond);
    EXPECT_TRUE(iis_running());
    tap(Input::PushRight);
    EXPECT_EQ(board.codec().volume(), volume_register(40));
    EXPECT_EQ(lines(), 5u);
    EXPECT_TRUE(iis_running()) << "the right press also toggled the music";
    EXPECT_EQ(count_entries("isr_pb", 100 * kMillisecond), 0u) << "the buttons' request stays up";
    board.receive(released(Input::PushLeft));
    board.run_for(50 * kMillisecond);
    EXPECT_TRUE(iis_running());
    EXPECT_EQ(board.device_read(EXTINTPND) & 0xc, 0u);
}

}  // namespace
}  // namespace tarvo::test
