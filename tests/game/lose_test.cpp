// A whole lost game on the hard difficulty, the fireman left under bounce point 1 so that every
// crossing misses bounce point 0: the crashes and the life icons, the game-over screen and its
// jingle, a left press falling between the end of the play and the jingle's start, and the
// buttons once the game is over.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

class LoseTest : public GameTest {
protected:
    unsigned icons_shown() {
        unsigned n = 0;
        for (unsigned i = 0; i < 3; ++i)
            n += pixels_of(kLifeIcon[i]) == icons_[i];
        return n;
    }
    // Plays on to the end screen, noting at each crash how many life icons are shown and at each
    // lifeCount_dec call the lives it finds; the first crash is compared with its golden picture.
    std::vector<std::string> play_to_the_end() {
        const std::uint32_t crash = board.symbol("dummy_caida"), take_life = board.symbol("lifeCount_dec"),
                            end = board.symbol("GameOver");
        for (auto address : {crash, take_life, end})
            board.set_breakpoint(address, true);
        std::vector<std::string> events;
        while (board.run_for(5 * kSecond) == Stop::Breakpoint && *board.breakpoint_hit() != end) {
            if (*board.breakpoint_hit() == take_life) {
                events.push_back("lifeCount_dec with lifeC " + std::to_string(byte("lifeC")));
                continue;
            }
            events.push_back("crash at " + std::to_string(byte("dummyPosCaida")) + ", icons " +
                             std::to_string(icons_shown()));
            if (events.size() == 1) {
                board.run_for(100 * kMillisecond);  // the crash shows for 500 ms
                expect_golden("game_crash.png");
            }
        }
        for (auto address : {crash, take_life, end})
            board.set_breakpoint(address, false);
        EXPECT_EQ(hex32(board.cpu().pc()), hex32(end)) << "the game did not end";
        return events;
    }

    std::vector<std::uint8_t> icons_[3];
};

TEST_F(LoseTest, FourMissesLoseTheGameAndTheGameOverScreenStaysLiveForTheButtons) {
    // The captions' gaps below are seen at the panel's frames, whose phase against the waits is
    // the fixed timing's.
    board.set_timing(TimingMode::Fixed);
    start_game(Input::Key3);
    show_frame();
    for (unsigned i = 0; i < 3; ++i)
        icons_[i] = pixels_of(kLifeIcon[i]);
    ASSERT_EQ(icons_shown(), 3u);
    tap(Input::PushRight);  // the first push-button interrupt only prepares its handler
    EXPECT_EQ(transcript(), "tecla:moveFireman inicializada.\n");
    EXPECT_EQ(board.codec().volume(), volume_register(32));
    tap(Input::KeyD);
    ASSERT_EQ(byte("FireMenPos"), 1);

    // Three spare lives; the fourth miss loses. The two dummy steps queued during the last
    // crash display still run after the loss, and no further step is queued.
    const std::vector<std::string> want = {
        "crash at 0, icons 3", "lifeCount_dec with lifeC 3", "crash at 0, icons 2", "lifeCount_dec with lifeC 2",
        "crash at 0, icons 1", "lifeCount_dec with lifeC 1", "crash at 0, icons 0", "lifeCount_dec with lifeC 0",
    };
    EXPECT_EQ(play_to_the_end(), want);
    EXPECT_EQ(byte("dummyPos"), 2);
    EXPECT_EQ(byte("lifeC"), LIFE_LOST);
    EXPECT_EQ(byte("gameOver"), 1);
    EXPECT_EQ(half("count"), 0);

    // main has paused the music. A left press now resumes the menu music (IISCON bit 0 set), and
    // the jingle still starts: the music is paused again and BDMA0 moves to the jingle.
    board.bus().set_logging(true);
    board.receive(pressed(Input::PushLeft));
    board.run_for(20 * kMillisecond);
    board.bus().set_logging(false);
    std::vector<unsigned> started;
    std::uint32_t source = 0;
    for (const Access &a : board.bus().log()) {
        if (a.write && a.address == IISCON)
            started.push_back(a.value & 1u);
        if (a.write && a.address == BDISRC0)
            source = a.value & 0x0fffffff;
    }
    EXPECT_EQ(started, (std::vector<unsigned>{1, 0, 1})) << "IISCON bit 0 as written: resume, pause, jingle";
    EXPECT_EQ(hex32(source), hex32(GAMEOVER));

    // "GAME OVER" blinks once at each of five places down a staircase, one after another.
    std::vector<Rect> steps;
    for (unsigned i = 0; i < 5; ++i)
        steps.push_back({30 + 22 * i, 30 + 30 * i + 2, 9 * 16, 28});  // rows no neighbour overwrites
    const auto seen = watch(steps, 2500 * kMillisecond);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].blinks, 1u) << "caption " << i;
        EXPECT_TRUE(seen[i].ink) << "caption " << i << " does not stay";
        if (i > 0) {  // two 200 ms waits, 10 ms and three captions drawn between them
            EXPECT_GE(to_ms(seen[i].first_ink - seen[i - 1].first_ink), 410) << "caption " << i;
            EXPECT_LE(to_ms(seen[i].first_ink - seen[i - 1].first_ink), 450) << "caption " << i;
        }
    }
    show_frame();
    expect_golden("game_over.png");
    EXPECT_TRUE(board.device_read(INTMSK) & BIT_TIMER0) << "the tick is still open";
    board.receive(released(Input::PushLeft));

    // The jingle: the raw samples, looping, at the tunes' volume 32 (30 dB down).
    ASSERT_TRUE(iis_running());
    EXPECT_TRUE(dma_loops());
    EXPECT_EQ(hex32(dma_source()), hex32(GAMEOVER));
    EXPECT_EQ(board.device_read(BDICNT0) & 0xfffff, GAMEOVER_SIZE);
    const Time pass = GAMEOVER_SIZE / 4 * kSecond / board.sound().rate();
    const int loudest = peak_of(GAMEOVER, GAMEOVER_SIZE);
    Heard heard = listen(pass + pass / 4);
    EXPECT_NEAR(double(heard.frames), 1.25 * GAMEOVER_SIZE / 4, 0.01 * GAMEOVER_SIZE / 4) << "the jingle stopped";
    EXPECT_NEAR(heard.peak, attenuated(loudest, 30), 2.0);

    // The buttons after the end: right sets the low volume (20: 42 dB down), left pauses and
    // resumes the jingle.
    tap(Input::PushRight);
    EXPECT_EQ(board.codec().volume(), volume_register(20));
    heard = listen(pass);
    EXPECT_NEAR(heard.peak, attenuated(loudest, 42), 2.0);
    tap(Input::PushLeft);
    EXPECT_FALSE(iis_running()) << "the first left press after the end does not pause the jingle";
    EXPECT_EQ(listen(200 * kMillisecond).frames, 0u);
    tap(Input::PushLeft);
    EXPECT_TRUE(iis_running());
    EXPECT_GT(listen(200 * kMillisecond).frames, 0u);
    EXPECT_EQ(board.device_read(EXTINTPND) & 0xc, 0u) << "a button's request left pending";

    EXPECT_EQ(transcript(), "tecla:moveFireman inicializada.\n  - El pulsador derecho ha sido presionado\n");
}

}  // namespace
}  // namespace tarvo::test
