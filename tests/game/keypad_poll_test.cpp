// The keypad during play: the poll queued every 50 ms turns each press into one fireman move.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

TEST_F(GameTest, EachKeyPressMovesTheFiremanOnceHoweverLongItIsHeld) {
    start_game("key1");
    board.press("keyd");
    board.scheduler().after(2 * kSecond, [&] { board.release("keyd"); });
    EXPECT_EQ(count_entries("moveFireman", 2 * kSecond + 100 * kMillisecond), 1u) << "key D held for 2 s";
    EXPECT_EQ(byte("FireMenPos"), 1);

    // The fireman at 1 missed bounce point 0 meanwhile; once the crash is over, each tap is one move.
    ASSERT_TRUE(run_until([&] { return byte("lifeC") == 2; }, 1 * kSecond));
    struct Tap {
        const char *key;
        std::uint8_t to;
    } taps[] = {{"keyd", 2}, {"keyd", 0}, {"keyc", 2}, {"key5", 2}};
    for (const auto &t : taps) {
        board.press(t.key);
        EXPECT_EQ(count_entries("moveFireman", 120 * kMillisecond), 1u) << t.key;
        board.release(t.key);
        board.run_for(100 * kMillisecond);
        EXPECT_EQ(byte("FireMenPos"), t.to) << t.key;
    }
}

// A key down at one poll and up at the next is scanned as no key: no move.
TEST_F(GameTest, KeyLetGoBetweenTwoPollsMovesNothing) {
    start_game("key1");
    ASSERT_EQ(entries("ReconocimientoKeypad", 2, 200 * kMillisecond).size(), 2u);
    board.run_for(45 * kMillisecond);
    board.press("keyd");
    board.scheduler().after(15 * kMillisecond, [&] { board.release("keyd"); });
    EXPECT_EQ(count_entries("moveFireman", 300 * kMillisecond), 0u);
    EXPECT_EQ(byte("FireMenPos"), 0);
}

}  // namespace
}  // namespace tarvo::test
