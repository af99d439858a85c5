// The keypad model on its own: the matrix rows on the external bus, the key-down line on PG1 and
// its EINT1 request, contact bounce.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "board.h"
#include "devices/intc.h"
#include "devices/keypad.h"
#include "devices/ports.h"

namespace tarvo {
namespace {

constexpr std::uint32_t KEYPAD = 0x06000000, PCONB = 0x01d20008, PCONG = 0x01d20040, EXTINT = 0x01d20050;
constexpr std::uint32_t INTPND = 0x01e00004;
constexpr unsigned EINT1 = 24;

class KeypadModelTest : public ::testing::Test {
protected:
    void hold(std::initializer_list<unsigned> codes) {
        for (unsigned code : codes)
            board.keypad().set_key(code, true);
    }
    std::uint32_t row(std::uint32_t offset) { return board.device_read(KEYPAD + offset, 1); }
    bool key_down_line() { return board.ports().level(Port::G, 1); }
    // Moves the clock to `when` (no CPU running) and runs what is due.
    void advance_to(Time when) {
        board.scheduler().run_until(when);
    }
    Board board;
};

TEST_F(KeypadModelTest, ARowReadShowsItsKeysInBits3To0) {
    struct Case {
        std::vector<unsigned> keys;
        std::uint32_t offset;
        std::uint32_t want;
    };
    const Case cases[] = {
        {{}, 0x1c, 0xff},
        {{0x0}, 0x1c, 0xf7},  // row 0: keys 0..3 on bits 3..0
        {{0x3}, 0x1c, 0xfe},
        {{0x5}, 0x1a, 0xfb},  // row 1: keys 4..7
        {{0xa}, 0x16, 0xfd},  // row 2: keys 8..b
        {{0xf}, 0x0e, 0xfe},  // row 3: keys c..f
        {{0xc}, 0x0e, 0xf7},
        {{0x5}, 0x1c, 0xff},  // another row's key does not show
        {{0x5, 0x6}, 0x1a, 0xf9},
        {{0x0, 0xf}, 0x1c, 0xf7},
        {{0x0, 0xf}, 0x0e, 0xfe},
        {{0x1, 0x4}, 0x18, 0xf3},  // lines 1 and 2 low: rows 0 and 1 ANDed
        {{0x3, 0xc}, 0x00, 0xf6},  // every line low: all four rows
        {{0x0}, 0x1e, 0xff},  // no line low selects no row
    };
    for (const auto &c : cases) {
        for (unsigned code = 0; code < Keypad::kKeys; ++code)
            board.keypad().set_key(code, false);
        for (unsigned code : c.keys)
            board.keypad().set_key(code, true);
        EXPECT_EQ(row(c.offset), c.want) << "row at +" << std::hex << c.offset << " with " << c.keys.size()
                                         << " keys down";
    }
}

TEST_F(KeypadModelTest, UndrivenDataBitsAreNotTheKeypads) {
    hold({0x0});
    board.keypad().set_undriven_bits(0x5);
    EXPECT_EQ(row(0x1c), 0x57u);
    EXPECT_EQ(row(0x1a), 0x5fu);
}

TEST_F(KeypadModelTest, WithoutItsChipSelectTheBusFloats) {
    hold({0x0});
    board.device_write(PCONB, 0x7ff & ~0x100u);
    EXPECT_EQ(row(0x1c), 0xffu) << "PB8 a plain output: no nGCS3";
    ASSERT_EQ(board.warnings().size(), 1u);
    board.device_write(PCONB, 0x7ff);
    EXPECT_EQ(row(0x1c), 0xf7u);
}

TEST_F(KeypadModelTest, TheKeyDownLineIsLowWhileAnyKeyIsDown) {
    EXPECT_TRUE(key_down_line());
    hold({0x2, 0xd});
    EXPECT_FALSE(key_down_line());
    board.keypad().set_key(0x2, false);
    EXPECT_FALSE(key_down_line()) << "key d still down";
    board.keypad().set_key(0xd, false);
    EXPECT_TRUE(key_down_line());
}

TEST_F(KeypadModelTest, APressOnAFallingEdgeEint1RequestsAnInterrupt) {
    board.device_write(PCONG, 0xc);
    board.device_write(EXTINT, 0x20);
    hold({0x7});
    EXPECT_EQ(board.device_read(INTPND), 1u << EINT1);
    board.device_write(0x01e00024, 1u << EINT1);
    board.keypad().set_key(0x7, false);
    EXPECT_EQ(board.device_read(INTPND), 0u) << "the release is a rising edge";
}

TEST_F(KeypadModelTest, ABouncingKeyChattersOnTheLineAndInItsRow) {
    board.keypad().set_bounce(true);
    Time start = board.now();
    board.keypad().set_key(0x9, true);
    EXPECT_FALSE(key_down_line()) << "first touch";
    EXPECT_EQ(row(0x16), 0xfbu);
    advance_to(start + 450 * kMicrosecond);
    EXPECT_TRUE(key_down_line()) << "bounced open";
    EXPECT_EQ(row(0x16), 0xffu);
    advance_to(start + 5100 * kMicrosecond);
    EXPECT_FALSE(key_down_line()) << "rests down";
    board.keypad().set_key(0x9, false);
    advance_to(start + 5600 * kMicrosecond);
    EXPECT_FALSE(key_down_line()) << "the release bounces too";
    advance_to(start + 10200 * kMicrosecond);
    EXPECT_TRUE(key_down_line()) << "rests up";
}

TEST_F(KeypadModelTest, AResetCutsTheChatterShortAndKeepsWhatIsHeld) {
    board.keypad().set_bounce(true);
    board.keypad().set_key(0x1, true);
    advance_to(board.now() + 450 * kMicrosecond);
    ASSERT_FALSE(board.keypad().key_down(0x1)) << "bounced open";
    board.reset();
    EXPECT_TRUE(board.keypad().key_down(0x1));
    EXPECT_FALSE(key_down_line()) << "still held across the reset";
    advance_to(board.now() + 1 * kMillisecond);
    EXPECT_FALSE(key_down_line()) << "no chatter left on the clock";
}

}  // namespace
}  // namespace tarvo
