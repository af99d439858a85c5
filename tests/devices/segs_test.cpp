// The seven-segment latch on its own: what each pattern written to it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_rig.h"
#include "devices/segs.h"

namespace tarvo {
namespace {

using map::kSegsBase;

// Writes patterns to the display latch over the rig's bus and checks what the model makes of them:
// a digit, darkness, or a pattern that draws no digit and is warned about. Access width and
// address matter as well, since only the low byte lane reaches the latch.
class SegsModelTest : public ::testing::Test {
protected:
    SegsModelTest() { rig.attach(kSegsBase, 0x4, segs); }
    DeviceRig rig;
    SevenSegment segs{rig.device_log("seven-segment display")};
};

TEST_F(SegsModelTest, TheLatchShowsADigitDarknessOrAnUnknownPattern) {
    EXPECT_TRUE(segs.dark()) << "dark at power-on";
    // The index is the digit that the pattern must decode to, 0 to 15.
    const std::uint8_t patterns[16] = {0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
                                       0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78};
    for (unsigned d = 0; d < 16; ++d) {
        rig.write(kSegsBase, patterns[d], 1);
        EXPECT_EQ(segs.digit(), std::optional<unsigned>(d)) << "pattern " << int{patterns[d]};
        EXPECT_EQ(segs.pattern(), patterns[d]);
        EXPECT_EQ(rig.read(kSegsBase, 1), patterns[d]) << "read back as written";
    }
    rig.write(kSegsBase, 0xff, 1);
    EXPECT_TRUE(segs.dark());
    EXPECT_EQ(segs.digit(), std::nullopt);
    // Neither the sixteen digits nor the dark pattern may be reported as unknown.
    EXPECT_TRUE(rig.warnings().empty());
    rig.write(kSegsBase, 0x00, 1);  // every segment lit: no digit
    // Repeats the same pattern to show that it brings no second warning.
    rig.write(kSegsBase, 0x00, 1);
    EXPECT_FALSE(segs.dark());
    EXPECT_EQ(segs.digit(), std::nullopt);
    EXPECT_EQ(rig.warnings(), std::vector<std::string>{"seven-segment display: pattern 0x00 draws no digit"})
        << "reported once";
    // The latch still holds 0x00 here, so darkness afterwards comes from the reset.
    segs.reset();
    EXPECT_TRUE(segs.dark());
}

TEST_F(SegsModelTest, OnlyDataLines7To0ReachTheLatch) {
    rig.write(kSegsBase + 1, 0x12, 1);
    EXPECT_TRUE(segs.dark()) << "a byte at +1";
    // The high byte 0xff must be dropped: 0x9f alone is the pattern of 1 in the table above.
    rig.write(kSegsBase, 0xff9f, 2);
    EXPECT_EQ(segs.digit(), std::optional<unsigned>(1)) << "a half-word's low byte";
}

}  // namespace
}  // namespace tarvo
