// The menu, from reset to the first playfield: the prompt, the keys it ignores, the menu music,
// the difficulty's pace, and the screens it shows.
#include "app/input_schedule.h"
#include "game_fixture.h"

namespace tarvo::test {
namespace {

// The path is built from this source file's own location as the compiler was given it, so the
// scripts folder has to stay beside this file.
std::filesystem::path script(const char *name) {
    return std::filesystem::path(__FILE__).parent_path() / "scripts" / name;
}

TEST_F(GameTest, MenuIgnoresEveryKeyButOneTwoAndThreeWhileItsMusicLoops) {
    // Every key press in this test comes from the script, so the waits below only let the board
    // clock run and must follow the script's order.
    schedule_input(board, read_input_script(script("menu_keys.txt")));
    ASSERT_TRUE(run_until([&] { return prompts() == 1; }, 2 * kSecond)) << "no prompt before the first key";
    show_frame();
    expect_golden("game_menu.png");
    EXPECT_TRUE(iis_running()) << "the menu music is not playing";
    // The DMA source moves on through the tune as it plays, so it is checked against the tune's
    // half-open range and not one address.
    EXPECT_GE(dma_source(), MENU);
    EXPECT_LT(dma_source(), MENU + MENU_SIZE) << "BDMA0 is not reading the menu music";
    EXPECT_TRUE(dma_loops()) << "the menu music does not loop";
    EXPECT_EQ(board.codec().volume(), volume_register(32));

    // Thirteen ignored keys, each followed by the prompt again, before key 2 at 6 s.
    ASSERT_TRUE(run_until([&] { return prompts() == 14; }, 5 * kSecond)) << prompts() << " prompts";
    EXPECT_EQ(byte("GameMode"), 0xff) << "an ignored key chose a difficulty";
    show_frame();
    expect_golden("game_menu.png");

    ASSERT_TRUE(console_has("moveFireman inicializada.\n", 1 * kSecond)) << "key 2 did not start the game";
    EXPECT_EQ(byte("GameMode"), 2);
    EXPECT_FALSE(iis_running()) << "the menu music goes on in the game";
    // One prompt comes first and one after each of the thirteen ignored keys. The exact match also
    // fails if key 2 brings up a further prompt.
    std::string want;
    for (int i = 0; i < 14; ++i)
        want += "tecla:";
    EXPECT_EQ(transcript(), want + "moveFireman inicializada.\n");
}

TEST_F(GameTest, GameStartsOnTheBackgroundWithThreeLivesAndTheScoreZero) {
    start_game(Input::Key2);
    show_frame();
    EXPECT_EQ(byte("dummyPos"), 0) << "the frame was taken after the first step";
    expect_golden("game_playfield.png");
    EXPECT_EQ(byte("lifeC"), 3);
    EXPECT_EQ(byte("FireMenPos"), 0);
    EXPECT_EQ(half("count"), 0);
}

// The dummy steps at the difficulty's pace, one position per step.
struct Pace {
    Input key;
    std::uint8_t mode;
    Time step;
};

// GoogleTest finds this by argument-dependent lookup and prints the key's name for the parameter.
void PrintTo(const Pace &p, std::ostream *os) { *os << input_name(p.key); }

class PaceTest : public GameTest, public ::testing::WithParamInterface<Pace> {};

TEST_P(PaceTest, DummyStepsAtTheDifficultysPace) {
    const Pace &p = GetParam();
    start_game(p.key);
    EXPECT_EQ(byte("GameMode"), p.mode);
    // Four entries give three gaps to measure, and five steps of timeout leave room for the wait
    // before the first one.
    auto steps = entries("dummy_move", 4, 5 * p.step);
    ASSERT_EQ(steps.size(), 4u) << input_name(p.key);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(to_ms(steps[i] - steps[i - 1]), to_ms(p.step), 0.01) << p.key << ": step " << i;
    // The breakpoint stopped the CPU on entering the fourth step, before its body ran. Half a pace
    // lets that step finish without reaching a fifth, so the dummy has gone from 0 to 4. The
    // fireman still stands at 0, which catches it on leaving 2.
    board.run_for(p.step / 2);
    EXPECT_EQ(byte("dummyPos"), 4) << p.key;
}

INSTANTIATE_TEST_SUITE_P(Difficulties, PaceTest,
                         ::testing::Values(Pace{Input::Key1, 1, 500 * kMillisecond},
                                           Pace{Input::Key2, 2, 300 * kMillisecond},
                                           Pace{Input::Key3, 3, 200 * kMillisecond}),
                         [](const auto &info) { return std::string(input_name(info.param.key)); });

}  // namespace
}  // namespace tarvo::test
