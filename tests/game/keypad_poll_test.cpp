// The keypad during play: the poll queued every 50 ms turns each press into one fireman move.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

TEST_F(GameTest, EachKeyPressMovesTheFiremanOnceHoweverLongItIsHeld) {
    start_game(Input::Key1);
    board.receive(pressed(Input::KeyD));
    board.scheduler().after(2 * kSecond, [&] { board.receive(released(Input::KeyD)); });
    EXPECT_EQ(count_entries("moveFireman", 2 * kSecond + 100 * kMillisecond), 1u) << "key D held for 2 s";
    EXPECT_EQ(byte("FireMenPos"), 1);

    // The fireman at 1 missed bounce point 0 meanwhile; once the crash is over, each tap is one move.
    ASSERT_TRUE(run_until([&] { return byte("lifeC") == 2; }, 1 * kSecond));
    struct Tap {
        Input key;
        std::uint8_t to;
    } taps[] = {{Input::KeyD, 2}, {Input::KeyD, 0}, {Input::KeyC, 2}, {Input::Key5, 2}};
    for (const auto &t : taps) {
        board.receive(pressed(t.key));
        EXPECT_EQ(count_entries("moveFireman", 120 * kMillisecond), 1u) << input_name(t.key);
        board.receive(released(t.key));
        board.run_for(100 * kMillisecond);
        EXPECT_EQ(byte("FireMenPos"), t.to) << input_name(t.key);
    }
}

// A key down at one poll and up at the next is scanned as no key: no move.
TEST_F(GameTest, KeyLetGoBetweenTwoPollsMovesNothing) {
    start_game(Input::Key1);
    ASSERT_EQ(entries("ReconocimientoKeypad", 2, 200 * kMillisecond).size(), 2u);
    board.run_for(45 * kMillisecond);
    board.receive(pressed(Input::KeyD));
    board.scheduler().after(15 * kMillisecond, [&] { board.receive(released(Input::KeyD)); });
    EXPECT_EQ(count_entries("moveFireman", 300 * kMillisecond), 0u);
    EXPECT_EQ(byte("FireMenPos"), 0);
}

}  // namespace
}  // namespace tarvo::test
