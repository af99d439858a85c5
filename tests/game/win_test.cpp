// A whole won game on the hard difficulty: the test watches the dummy and steps the fireman on
// to the next bounce point each time the dummy has bounced, nine crossings with no miss; then
// the win screen, its jingle and the closed tick.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

class WinTest : public GameTest {
protected:
    // Key D moves the fireman from bounce point k to k + 1 (and from 2 back to 0). He moves once
    // the dummy lies on bounce points 0 and 1 (positions 3 and 9), and for bounce point 2 only
    // after the dummy has left it (position 16), since that one is judged on the step away.
    void play_nine_crossings() {
        for (int crossing = 1; crossing <= 9; ++crossing) {
            for (std::uint8_t landed : {3, 9, 16}) {
                ASSERT_TRUE(run_until([&] { return byte("dummyPos") == landed; }, 2 * kSecond))
                    << "crossing " << crossing << ": the dummy never reached " << unsigned{landed};
                const std::uint8_t next = static_cast<std::uint8_t>((byte("FireMenPos") + 1) % 3);
                tap(Input::KeyD);
                ASSERT_EQ(byte("FireMenPos"), next) << "crossing " << crossing << ", at " << unsigned{landed};
            }
        }
    }
};

TEST_F(WinTest, NineCrossingsWinAndTheWinScreenBlinksWhileItsJingleLoops) {
    start_game(Input::Key3);
    play_nine_crossings();
    ASSERT_TRUE(run_until([&] { return byte("Finish") == 1; }, 2 * kSecond)) << "no end after nine crossings";
    EXPECT_EQ(half("count"), 9);
    EXPECT_EQ(byte("gameOver"), 0);
    EXPECT_EQ(byte("lifeC"), 3) << "a miss in a game played without one";

    ASSERT_TRUE(console_has("GameWin\n", 100 * kMillisecond));
    const Caption you_win = watch({caption(80, 70, 7)}, 3500 * kMillisecond)[0];
    EXPECT_EQ(you_win.blinks, 7u) << "\"YOU WIN\" at (80, 70)";
    EXPECT_TRUE(you_win.ink) << "\"YOU WIN\" does not stay";
    show_frame();
    expect_golden("game_win.png");

    // The tick is closed: its slot holds the default handler again and nothing more is queued.
    EXPECT_TRUE(board.device_read(INTMSK) & BIT_TIMER0) << "timer 0 still unmasked";
    EXPECT_EQ(hex32(board.read32(pISR_TIMER0)), hex32(board.symbol("isr_TIMER0_dummy")));
    const std::uint16_t queued = board.read16(board.symbol("fifo") + 4);
    board.run_for(200 * kMillisecond);
    EXPECT_EQ(board.read16(board.symbol("fifo") + 4), queued) << "the tick still queues entries";

    // The jingle loops at the tunes' volume 32 (30 dB down): over more than one pass the codec
    // plays without a gap, as loud as the tune's loudest sample attenuated.
    ASSERT_TRUE(iis_running());
    EXPECT_TRUE(dma_loops());
    const std::uint32_t data = dma_source(), length = board.device_read(BDICNT0) & 0xfffff;
    ASSERT_GE(data, GAMEWIN + 8);
    ASSERT_LT(data, GAMEWIN + 4096) << "BDMA0 is not playing the win jingle";
    EXPECT_EQ(length, board.read32(data - 4)) << "not the length of the WAV file's data chunk";
    EXPECT_EQ(board.codec().volume(), volume_register(32));
    const Time pass = length / 4 * kSecond / board.sound().rate();
    const Heard heard = listen(pass + pass / 4);
    EXPECT_NEAR(double(heard.frames), 1.25 * double(length / 4), 0.01 * double(length / 4))
        << "the jingle stopped or paused";
    EXPECT_NEAR(heard.peak, attenuated(peak_of(data, length), 30), 2.0);

    EXPECT_EQ(transcript(), "tecla:moveFireman inicializada.\nGameWin\n");
}

}  // namespace
}  // namespace tarvo::test
