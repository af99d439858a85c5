// The keypad model on its own: the matrix rows on the external bus, the chip select, the
// key-down line on PG1 and its EINT1 request. Contact bounce: contacts_test.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "device_rig.h"
#include "devices/keypad.h"

namespace tarvo {
namespace {

using namespace map;

// Checks the keypad as the program sees it: key states set by the test come back through byte
// reads on the external bus, as a level on PG1, and as an EINT1 request in the interrupt
// controller. Address bits 1 to 4 select rows when low, and a pressed key pulls its data bit low.
// Bus reads also need the chip select on PB8. The constant is EINT1's bit number in the pending
// register.
constexpr unsigned EINT1 = 24;

class KeypadModelTest : public ::testing::Test {
protected:
    KeypadModelTest() { rig.attach(kKeypadBase, 0x20, keypad); }
    void hold(std::initializer_list<unsigned> codes) {
        for (unsigned code : codes)
            keypad.set_key(code, true);
    }
    std::uint32_t row(std::uint32_t offset) { return rig.read(kKeypadBase + offset, 1); }
    bool key_down_line() { return rig.ports().level(Port::G, 1); }

    DeviceRig rig;
    // The keypad is built from parts of the rig, so it must be declared after it; it is then also
    // destroyed first.
    Keypad keypad{rig.scheduler, rig.ports(), rig.device_log("keypad")};
};

TEST_F(KeypadModelTest, ARowReadShowsItsKeysInBits3To0) {
    struct Case {
        std::vector<unsigned> keys;
        std::uint32_t offset;
        std::uint32_t want;
    };
    const Case cases[] = {
        {{}, 0x1c, 0xff},         {{0x0}, 0x1c, 0xf7},  // row 0: keys 0..3 on bits 3..0
        {{0x3}, 0x1c, 0xfe},      {{0x5}, 0x1a, 0xfb},  // row 1: keys 4..7
        {{0xa}, 0x16, 0xfd},                            // row 2: keys 8..b
        {{0xf}, 0x0e, 0xfe},                            // row 3: keys c..f
        {{0xc}, 0x0e, 0xf7},      {{0x5}, 0x1c, 0xff},  // another row's key does not show
        {{0x5, 0x6}, 0x1a, 0xf9}, {{0x0, 0xf}, 0x1c, 0xf7},
        {{0x0, 0xf}, 0x0e, 0xfe}, {{0x1, 0x4}, 0x18, 0xf3},  // lines 1 and 2 low: rows 0 and 1 ANDed
        {{0x3, 0xc}, 0x00, 0xf6},                            // every line low: all four rows
        {{0x0}, 0x1e, 0xff},                                 // no line low selects no row
    };
    // Key k sits on bit 3 - k % 4 of row k / 4. Offset 0x18 has address bits 1 and 2 low, so keys
    // 1 and 4 give 0xfb & 0xf7 = 0xf3.
    for (const auto &c : cases) {
        // The cases share one keypad, so keys left from the previous case must be released first.
        for (unsigned code = 0; code < Keypad::kKeys; ++code)
            keypad.set_key(code, false);
        for (unsigned code : c.keys)
            keypad.set_key(code, true);
        EXPECT_EQ(row(c.offset), c.want) << "row at +" << std::hex << c.offset << " with " << c.keys.size()
                                         << " keys down";
    }
}

TEST_F(KeypadModelTest, UndrivenDataBitsAreNotTheKeypads) {
    hold({0x0});
    // The value fills the upper four bits, which otherwise read as ones: 0xf7 becomes 0x57.
    keypad.set_undriven_bits(0x5);
    EXPECT_EQ(row(0x1c), 0x57u);
    EXPECT_EQ(row(0x1a), 0x5fu);
}

TEST_F(KeypadModelTest, AWiderReadSetsTheBitsAboveTheByteAndWritesAreIgnored) {
    hold({0x0});
    EXPECT_EQ(rig.read(kKeypadBase + 0x1c, 2), 0xfff7u);
    EXPECT_EQ(rig.read(kKeypadBase + 0x1c, 4), 0xfffffff7u);
    rig.write(kKeypadBase + 0x1c, 0, 1);
    EXPECT_EQ(row(0x1c), 0xf7u);
    // The two wide reads share one warning.
    EXPECT_EQ(rig.warnings().size(), 2u) << "one warning for the width, one for the write";
}

TEST_F(KeypadModelTest, WithoutItsChipSelectTheBusFloats) {
    hold({0x0});
    // Clearing bit 8 turns 0x7ff into 0x6ff, and the held key vanishes from the read until the bit
    // is restored.
    rig.write(PCONB, 0x7ff & ~0x100u);
    EXPECT_EQ(row(0x1c), 0xffu) << "PB8 a plain output: no nGCS3";
    ASSERT_EQ(rig.warnings().size(), 1u);
    rig.write(PCONB, 0x7ff);
    EXPECT_EQ(row(0x1c), 0xf7u);
}

TEST_F(KeypadModelTest, TheKeyDownLineIsLowWhileAnyKeyIsDown) {
    EXPECT_TRUE(key_down_line());
    hold({0x2, 0xd});
    EXPECT_FALSE(key_down_line());
    keypad.set_key(0x2, false);
    EXPECT_FALSE(key_down_line()) << "key d still down";
    keypad.set_key(0xd, false);
    EXPECT_TRUE(key_down_line());
}

TEST_F(KeypadModelTest, APressOnAFallingEdgeEint1RequestsAnInterrupt) {
    InterruptController &eints = rig.intc;
    // Both writes come before the press, since an edge is judged by the settings in force when it
    // happens.
    rig.write(PCONG, 0xc);
    rig.write(EXTINT, 0x20);
    hold({0x7});
    EXPECT_EQ(eints.pending(), 1u << EINT1);
    // This call goes straight to the controller, so it takes an offset and a width. Without the
    // clear, the press would still be pending and the release could not be judged.
    eints.write(I_ISPC - kIntcBase, 1u << EINT1, 4);
    keypad.set_key(0x7, false);
    EXPECT_EQ(eints.pending(), 0u) << "the release is a rising edge";
}

}  // namespace
}  // namespace tarvo
