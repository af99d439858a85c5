// The seven-segment latch on its own: what each pattern written to it shows.
#include <gtest/gtest.h>

#include "board.h"
#include "devices/segs.h"

namespace tarvo {
namespace {

constexpr std::uint32_t SEGS = 0x02140000;

class SegsModelTest : public ::testing::Test {
protected:
    Board board;
};

TEST_F(SegsModelTest, TheLatchShowsADigitDarknessOrAnUnknownPattern) {
    EXPECT_TRUE(board.segs().dark()) << "dark at power-on";
    const std::uint8_t patterns[16] = {0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
                                       0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78};
    for (unsigned d = 0; d < 16; ++d) {
        board.device_write(SEGS, patterns[d], 1);
        EXPECT_EQ(board.segs().digit(), std::optional<unsigned>(d)) << "pattern " << int{patterns[d]};
        EXPECT_EQ(board.segs().pattern(), patterns[d]);
    }
    board.device_write(SEGS, 0xff, 1);
    EXPECT_TRUE(board.segs().dark());
    EXPECT_EQ(board.segs().digit(), std::nullopt);
    EXPECT_TRUE(board.warnings().empty());
    board.device_write(SEGS, 0x00, 1);  // every segment lit: no digit
    board.device_write(SEGS, 0x00, 1);
    EXPECT_FALSE(board.segs().dark());
    EXPECT_EQ(board.segs().digit(), std::nullopt);
    EXPECT_EQ(board.warnings().size(), 1u) << "reported once";
    board.reset();
    EXPECT_TRUE(board.segs().dark());
}

}  // namespace
}  // namespace tarvo
