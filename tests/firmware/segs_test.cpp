// The seven-segment driver, run in the emulated CPU: the pattern of each digit, the dark
// display, and the state it keeps because the latch cannot be read back.
#include "testbench.h"

#include "devices/segs.h"

namespace tarvo::test {
namespace {

// Drives the segment driver through three views that must agree: the raw pattern latched on the
// board, the digit the board model decodes from it, and the value segs_status returns. A dark
// display is pattern 0xff with status 0xff. The last test uses the bus log to show that the status
// comes from memory.
constexpr std::uint32_t CLKCON = 0x01d80004, PCONB = 0x01d20008, SEGS = 0x02140000;

class SegsTest : public TestbenchTest {
protected:
    std::uint32_t status() { return board.call("segs_status"); }
};

TEST_F(SegsTest, EachDigitGetsItsPatternAndOnlyTheLowNibbleCounts) {
    const std::uint8_t patterns[16] = {0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
                                       0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78};
    // Runs on past 0xf so the table has to repeat: n = 0x13 must latch patterns[3], which is 0x15,
    // and report status 3.
    for (std::uint32_t n = 0; n < 0x20; ++n) {
        board.call("segs_putchar", {n});
        EXPECT_EQ(hex32(board.segs().pattern()), hex32(patterns[n & 0xf])) << "segs_putchar(" << n << ")";
        EXPECT_EQ(status(), n & 0xf) << "segs_putchar(" << n << ")";
        EXPECT_EQ(board.segs().digit(), std::optional<unsigned>(n & 0xf)) << "the board shows the digit";
    }
}

TEST_F(SegsTest, InitDarkensTheDisplayThroughItsChipSelect) {
    EXPECT_EQ(status(), 0u) << "0 until segs_init";
    board.device_write(CLKCON, 0);
    // Bit 6 starts clear and bits 0 to 3 set, so 0x04f afterwards shows both the change and the
    // bits kept.
    board.device_write(PCONB, 0x00f);
    board.call("segs_putchar", {5});
    board.call("segs_init");
    EXPECT_EQ(hex32(board.device_read(PCONB)), hex32(0x04f)) << "PB6 to nGCS1, the rest kept";
    EXPECT_EQ(board.device_read(CLKCON) & (1u << 10), 1u << 10) << "GPIO clocked";
    EXPECT_TRUE(board.segs().dark());
    EXPECT_EQ(status(), 0xffu);
}

TEST_F(SegsTest, OffDarkensAndTheLatchIsNeverRead) {
    board.bus().set_logging(true);
    board.call("segs_putchar", {0x1f});
    board.call("segs_off");
    EXPECT_EQ(hex32(board.segs().pattern()), hex32(0xff));
    EXPECT_EQ(status(), 0xffu);
    for (const Access &a : board.bus().log())
        EXPECT_FALSE(a.address == SEGS && !a.write) << "SEGS read at " << a.time;
}

}  // namespace
}  // namespace tarvo::test
