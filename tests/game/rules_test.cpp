// The game's rules, one handler at a time: the game image booted to main, its handlers called
// directly with the state set up in memory, then the state, the event queue and the frame buffer
// read back.
#include "game_fixture.h"

namespace tarvo::test {
namespace {

// Tests call one handler at a time and read back what it queued. A miss, for instance, is seen as
// two queue entries, and their effects on the lives are tested separately by calling lifeCount_dec
// itself.
class RulesTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        board.boot();
        board.call("sys_init");
        board.call("moveFireman");  // its first call only writes its console line
        // Emptying the queue comes last, so nothing queued by the calls above can show up in a
        // test.
        board.call("fifo_init");
    }

    void set(const char *name, std::uint8_t v) { board.write8(board.symbol(name), v); }
    // The pending entries of the event queue, oldest first, by function name.
    std::vector<std::string> queued() {
        // The queue is a ring: a 16-bit head at offset 0, a 16-bit size at offset 4 and 512
        // four-byte entries from offset 8. With head 510 and size 3, the slots read are 510, 511
        // and 0.
        const std::uint32_t fifo = board.symbol("fifo");
        const unsigned head = board.read16(fifo), size = board.read16(fifo + 4);
        std::vector<std::string> names;
        for (unsigned i = 0; i < size; ++i) {
            std::uint32_t entry = board.read32(fifo + 8 + 4 * ((head + i) % 512));
            // An address without a symbol is listed as hex, so an unexpected entry still shows in
            // the failure message.
            auto name = board.image().names.find(entry);
            names.push_back(name == board.image().names.end() ? hex32(entry) : name->second);
        }
        return names;
    }
    bool buffer_has_ink(const Rect &r) {
        // A row takes 160 bytes for 320 pixels, two pixels to a byte, so x and width must be even.
        // The second life icon, at x 24 and 16 wide, is bytes 12 to 19 of its rows. Reading memory
        // directly needs no LCD frame to be scanned first.
        const std::uint32_t buffer = board.symbol("lcd_buffer");
        for (unsigned y = r.y; y < r.y + r.height; ++y)
            for (std::uint8_t b : board.read_bytes(buffer + y * 160 + r.x / 2, r.width / 2))
                if (b != 0)
                    return true;
        return false;
    }
    bool buffer_blank() { return buffer_has_ink({0, 0, 320, 240}) == false; }
};

TEST_F(RulesTest, DummyStepIsJudgedOnLeavingTwoEightAndFifteen) {
    const std::vector<std::string> none, point{"count_inc()"}, miss{"dummy_caida()", "lifeCount_dec()"};
    struct Case {
        std::uint8_t from, fireman, to;
        std::vector<std::string> queued;
        int missed;  // bounce point, or -1
    } cases[] = {
        {0, 2, 1, none, -1},  {2, 0, 3, none, -1},   {2, 1, 0, miss, 0},
        {2, 2, 0, miss, 0},   {3, 1, 4, none, -1},  // lying on bounce point 0: that point was judged on the step before
        {8, 1, 9, none, -1},  {8, 0, 0, miss, 1},    {8, 2, 0, miss, 1},
        {9, 0, 10, none, -1}, {14, 0, 15, none, -1}, {15, 2, 16, none, -1},
        {15, 0, 0, miss, 2},  {15, 1, 0, miss, 2},   {18, 1, 0, point, -1},
    };
    // Presetting dummyPosCaida to 0xee, which is no bounce point, shows that a step without a miss
    // leaves it alone.
    for (const auto &c : cases) {
        set("dummyPos", c.from);
        set("FireMenPos", c.fireman);
        set("dummyPosCaida", 0xee);
        // Without this, entries queued by an earlier case would still be in the list compared
        // below.
        board.call("fifo_init");
        board.call("dummy_move");
        const std::string at = "dummy leaving " + std::to_string(c.from) + ", fireman at " + std::to_string(c.fireman);
        EXPECT_EQ(byte("dummyPos"), c.to) << at;
        EXPECT_EQ(queued(), c.queued) << at;
        EXPECT_EQ(byte("dummyPosCaida"), c.missed < 0 ? 0xee : c.missed) << at;
        EXPECT_EQ(byte("FireMenPos"), c.fireman) << at;
    }
}

TEST_F(RulesTest, KeysCAndDMoveTheFiremanRoundHisThreePlaces) {
    // C steps one place down and D one place up, wrapping round: C from 0 gives 2, D from 2 gives
    // 0. Other codes leave the place as it is.
    struct Case {
        std::uint8_t from, key, to;
    } cases[] = {
        {0, 0xc, 2}, {1, 0xc, 0}, {2, 0xc, 1}, {0, 0xd, 1}, {1, 0xd, 2}, {2, 0xd, 0}, {1, 0x5, 1}, {2, 0xff, 2},
    };
    for (const auto &c : cases) {
        set("FireMenPos", c.from);
        set("scancode", c.key);
        // Ink found afterwards comes from this call alone, so the last two cases also show that
        // the fireman is redrawn when he does not move.
        board.call("lcd_clear");
        board.call("moveFireman");
        EXPECT_EQ(byte("FireMenPos"), c.to) << "key " << unsigned{c.key} << " from " << unsigned{c.from};
        for (unsigned place = 0; place < 3; ++place)
            EXPECT_EQ(buffer_has_ink({32 + 96 * place, 176, 64, 32}), place == c.to)
                << "key " << unsigned{c.key} << " from " << unsigned{c.from} << ": place " << place;
    }
    // The one line is from the call in SetUp; the calls above must add none.
    EXPECT_EQ(count_of(board.console(), "moveFireman inicializada.\n"), 1u);
}

// Three spare lives, lost on the fourth miss; a miss after the loss keeps it lost and draws
// nothing.
TEST_F(RulesTest, FourthMissLosesAndAMissAfterTheLossChangesNothing) {
    set("lifeC", 3);
    set("dummyPos", 0);
    set("Finish", 0);
    // The steps build on each other: lifeC starts at 3 and is not set again, so the fourth call
    // takes it from 0 to 0xff.
    struct Step {
        std::uint8_t lives;
        bool lost;
    } steps[] = {{2, false}, {1, false}, {0, false}, {LIFE_LOST, true}, {LIFE_LOST, true}};
    for (const auto &s : steps) {
        board.call("lcd_clear");
        board.call("lifeCount_dec");
        // LIFE_LOST is 0xff, which as a number would ask for all three icons, so a lost game
        // counts as zero lives here.
        const unsigned lives = s.lost ? 0 : s.lives;
        EXPECT_EQ(byte("lifeC"), s.lives);
        EXPECT_EQ(byte("Finish"), s.lost) << "lifeC " << unsigned{s.lives};
        if (s.lost) {
            EXPECT_EQ(byte("gameOver"), 1);
        }
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(buffer_has_ink(kLifeIcon[i]), i < lives) << "lifeC " << unsigned{s.lives} << ", icon " << i;
        // With no spare life left the whole buffer must stay blank, not just the icon places.
        EXPECT_EQ(buffer_blank(), lives == 0) << "lifeC " << unsigned{s.lives};
    }
}

TEST_F(RulesTest, NinthPointWinsTheGame) {
    const std::uint32_t count = board.symbol("count");
    struct Case {
        std::uint16_t before;
        bool won;
    } cases[] = {{0, false}, {7, false}, {8, true}};
    // count is 16 bits wide, so it is written with write16 and not with set, which stores one
    // byte. gameOver starts at 1 in each case, so the win at 8 + 1 = 9 is seen to clear it while
    // earlier points leave it.
    for (const auto &c : cases) {
        board.write16(count, c.before);
        set("Finish", 0);
        set("gameOver", 1);
        board.call("count_inc");
        EXPECT_EQ(half("count"), c.before + 1);
        EXPECT_EQ(byte("Finish"), c.won) << "point " << c.before + 1;
        EXPECT_EQ(byte("gameOver"), c.won ? 0 : 1) << "point " << c.before + 1;
    }
}

}  // namespace
}  // namespace tarvo::test
