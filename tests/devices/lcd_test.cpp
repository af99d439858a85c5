// The LCD controller model and the panel on their own: frame timing, LINECNT, the scan of the
// frame buffer (byte order, line offsets, inversion), the output switch, the clock gate, and the
// configurations the model refuses to draw.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/hex.h"
#include "device_rig.h"
#include "devices/lcd.h"
#include "devices/panel.h"
#include "formats/png.h"

namespace tarvo {
namespace {

using namespace map;

// Drives the LCD controller through its registers and checks what reaches the panel. The helpers
// write a complete register set-up with the output off, fill a frame buffer in RAM, and move board
// time on; a frame arrives at the panel only when its period has run out. So the usual order is
// configure, fill, set ENVID, advance, then look at the panel's levels, its frame count, LINECNT
// and the rig's warnings. The table of refused configurations builds a new bench per row, because
// warnings collect on a bench and would mix between rows.
constexpr std::uint32_t kCon1Off = 0x1c020, kCon1On = 0x1c021, kCon2 = 0x13cef;
constexpr std::uint32_t kBswp = 1u << 29, kInvvd = 1u << 1;
constexpr std::uint32_t kBuffer = 0x0c200000;
constexpr std::uint64_t kFrameCycles = 240 * (80 * 56 + 4 + 4);  // at CLKVAL 28, WLH = WDLY = 4

// The controller on the rig with the board's RAM and the panel, at 64 MHz.
class LcdBench {
public:
    LcdBench() {
        rig.attach(kLcdBase, 0x48, lcd);
        rig.run_at_64mhz();
    }
    // Stores through the pointer the RAM hands out, not through rig.write, so the controller sees
    // no register access and has to pick the byte up from the buffer when it scans.
    void write8(std::uint32_t address, std::uint8_t value) { *rig.ram().at(address) = value; }

    // Declaration order matters here: lcd is built from parts of rig and from panel, so both must
    // come before it. Members are built in this order and destroyed in reverse.
    DeviceRig rig;
    Panel panel;
    LcdController lcd{rig.scheduler, rig.clock.gate(6), rig.ram(), panel, rig.device_log("LCD controller")};
};

class LcdControllerTest : public ::testing::Test, public LcdBench {
protected:
    // The controller set as the firmware sets it, for a buffer at `at` with lines `offsize`
    // half-words apart beyond the 80 shown; output still off.
    void configure(std::uint32_t at, std::uint32_t saddr2_flags = kBswp, std::uint32_t offsize = 0) {
        // Addresses go into the registers in half-words, and the end keeps only its offset within
        // a 4 MB bank. For kBuffer without an offset, end is 0x0c209600, its offset 0x209600, and
        // the field gets 0x104b00. LCDCON1 comes last, with ENVID clear, so a test decides itself
        // when the first frame starts.
        std::uint32_t end = at + 2 * (80 + offsize) * 240;
        rig.write(LCDCON2, kCon2);
        rig.write(LCDSADDR1, 0x10000000 | at >> 1);
        rig.write(LCDSADDR2, saddr2_flags | (end & 0x3fffff) >> 1);
        rig.write(LCDSADDR3, offsize << 9 | 80);
        rig.write(LCDCON1, kCon1Off);
    }
    void advance(Time t) { rig.advance(t); }
    // LINECNT is the top ten bits of LCDCON1, so the shift alone isolates it.
    std::uint32_t linecnt() { return rig.read(LCDCON1) >> 22; }
    bool panel_blank() {
        for (std::uint8_t level : panel.pixels())
            if (level != 0)
                return false;
        return true;
    }
    // Byte i of line y of a buffer at kBuffer: a pattern with no two neighbours alike.
    static std::uint8_t pattern(unsigned y, unsigned i) { return static_cast<std::uint8_t>(y * 7 + i * 13 + 1); }
    void write_pattern(std::uint32_t at = kBuffer, unsigned stride = 160) {
        for (unsigned y = 0; y < 240; ++y)
            for (unsigned i = 0; i < 160; ++i)
                write8(at + y * stride + i, pattern(y, i));
    }
    ::testing::AssertionResult panel_shows_pattern() {
        for (unsigned y = 0; y < 240; ++y)
            for (unsigned x = 0; x < 320; ++x) {
                // One byte holds two pixels, the left one in its high nibble: x = 4 and x = 5 both
                // read byte 2 of the line, as b >> 4 and b & 0xf.
                std::uint8_t b = pattern(y, x / 2);
                unsigned want = x % 2 ? b & 0xf : b >> 4;
                if (panel.level(x, y) != want)
                    return ::testing::AssertionFailure() << "panel (" << x << ", " << y << ") is "
                                                         << unsigned{panel.level(x, y)} << ", want " << want;
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LcdControllerTest, ScansTheBufferOnceAFrameAtTheRateTheRegistersGive) {
    configure(kBuffer);
    write_pattern();
    ASSERT_EQ(lcd.frame_period(), rig.scheduler.cycles(kFrameCycles)) << "about 16.8 ms at 64 MHz";
    rig.write(LCDCON1, kCon1On);
    // Stopping one time unit short and then adding it pins the end of the frame to an exact
    // moment, so a period that is off by one unit either way fails.
    advance(lcd.frame_period() - 1);
    EXPECT_EQ(panel.frames(), 0u) << "a frame ends one period after ENVID";
    EXPECT_TRUE(panel_blank());
    advance(1);
    EXPECT_EQ(panel.frames(), 1u);
    EXPECT_TRUE(panel_shows_pattern());
    write8(kBuffer, 0x00);
    advance(lcd.frame_period());
    EXPECT_EQ(panel.frames(), 2u);
    EXPECT_EQ(panel.level(0, 0), 0u) << "the next frame shows the change";
    advance(lcd.frame_period());
    EXPECT_EQ(panel.frames(), 3u) << "a frame of an unchanged buffer counts too";
    EXPECT_EQ(panel.level(0, 0), 0u);
    EXPECT_EQ(panel.level(2, 0), pattern(0, 1) >> 4);
    write8(kBuffer + 159, 0x00);
    advance(lcd.frame_period());
    EXPECT_EQ(panel.level(319, 0), 0u) << "a change to the buffer's last byte of a line shows";
    EXPECT_TRUE(rig.warnings().empty());
}

TEST_F(LcdControllerTest, FramePeriodFollowsClkvalPulseWidthsLineBlankAndMclk) {
    // The third row changes all the terms of a line: CLKVAL 10 gives 80 * 20 = 1600 cycles, the
    // two width codes 3 and 1 give 16 and 8 (code 0 gives 4), and the line blank adds 100. That is
    // 1724 cycles a line and 413760 a frame.
    struct Case {
        std::uint32_t con1, con2, pllcon;
        std::uint64_t cycles;
        std::uint32_t mclk;
    } cases[] = {
        {kCon1Off, kCon2, 0x38021, kFrameCycles, 64000000},
        {kCon1Off, kCon2, 0x38080, kFrameCycles, 51200000},  // CLKVAL fixed: the rate follows MCLK
        {10 << 12 | 3 << 10 | 1 << 8 | 0x20, 100u << 21 | kCon2, 0x38021, 240 * (80 * 20 + 16 + 8 + 100), 64000000},
    };
    for (const auto &c : cases) {
        rig.write(PLLCON, c.pllcon);
        rig.write(LCDCON1, c.con1);
        rig.write(LCDCON2, c.con2);
        ASSERT_EQ(rig.scheduler.mclk(), c.mclk);
        EXPECT_EQ(lcd.frame_period(), rig.scheduler.cycles(c.cycles)) << "LCDCON1 " << std::hex << c.con1;
    }
}

TEST_F(LcdControllerTest, LinecntCountsDownOverEachFrameAndIsReadOnly) {
    configure(kBuffer);
    EXPECT_EQ(linecnt(), 0u) << "no frame running";
    rig.write(LCDCON1, kCon1On);
    Time line = lcd.frame_period() / 240;
    EXPECT_EQ(linecnt(), 239u);
    // Half a line past the hundredth keeps the reading clear of a line boundary, where rounding of
    // the division could tip it: 239 - 100 = 139.
    advance(line * 100 + line / 2);
    EXPECT_EQ(linecnt(), 139u);
    // The value has ones in all ten LINECNT bits and ENVID still set, so it also shows that
    // rewriting LCDCON1 in mid-frame does not restart the scan.
    rig.write(LCDCON1, 0xffc00000 | kCon1On);
    EXPECT_EQ(linecnt(), 139u) << "a write does not set LINECNT";
    advance(lcd.frame_period() - 2 - (line * 100 + line / 2));
    EXPECT_EQ(linecnt(), 0u) << "last line of the frame";
    advance(2);
    EXPECT_EQ(linecnt(), 239u) << "the next frame starts at the top";
}

TEST_F(LcdControllerTest, ByteSwapAndInversionSetTheOrderAndLevelsOfPixels) {
    struct Case {
        const char *what;
        std::uint32_t saddr2_flags, con1_flags;
        std::uint8_t first_eight[8];
    } cases[] = {
        {"BSWP 1: bytes in address order", kBswp, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"BSWP 0: the word read from its top byte", 0, 0, {6, 7, 4, 5, 2, 3, 0, 1}},
        {"INVVD: levels inverted", kBswp, kInvvd, {15, 14, 13, 12, 11, 10, 9, 8}},
    };
    for (const auto &c : cases) {
        configure(kBuffer, c.saddr2_flags);
        // Stores the bytes 01 23 45 67, whose nibbles number the pixels 0 to 7. Without BSWP the
        // little-endian word 0x67452301 is read from its top byte, which gives 6 7 4 5 2 3 0 1;
        // inversion turns a level v into 15 - v.
        for (std::uint8_t k = 0; k < 4; ++k)
            write8(kBuffer + k, static_cast<std::uint8_t>((2 * k) << 4 | (2 * k + 1)));
        rig.write(LCDCON1, kCon1On | c.con1_flags);
        advance(lcd.frame_period());
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(panel.level(x, 0), c.first_eight[x]) << c.what << ": pixel " << x;
        // Ends the scan before the next row changes the address and mode registers, and makes its
        // ENVID write a real switch from off to on, with a full period ahead.
        rig.write(LCDCON1, kCon1Off);
    }
}

TEST_F(LcdControllerTest, LinesFollowPageWidthPlusOffsizeFromAHalfWordStart) {
    // The start lies in the upper half of a word, and lines are 2 * (80 + 8) = 176 bytes apart, of
    // which 160 are shown. A scan that rounds the start down to a word or ignores the 16 skipped
    // bytes breaks the pattern.
    constexpr std::uint32_t at = kBuffer + 2, offsize = 8;
    configure(at, kBswp, offsize);
    write_pattern(at, 2 * (80 + offsize));
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern());
    EXPECT_TRUE(rig.warnings().empty());
}

TEST_F(LcdControllerTest, OutputOffBlanksAtOnceAndOnShowsTheBufferAsItIsThen) {
    configure(kBuffer);
    write_pattern();
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    ASSERT_TRUE(panel_shows_pattern());
    rig.write(LCDCON1, kCon1Off);
    // No time has passed since the write, so the blanking comes from the register write itself and
    // not from a next frame. The count of 1 below shows that blanking is not counted as a frame.
    EXPECT_TRUE(panel_blank()) << "ENVID off shows a white panel";
    advance(3 * lcd.frame_period());
    EXPECT_EQ(panel.frames(), 1u) << "no frames while off";
    EXPECT_EQ(linecnt(), 0u);
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern());
}

TEST_F(LcdControllerTest, WithoutItsClockTheControllerShowsNothing) {
    configure(kBuffer);
    write_pattern();
    rig.write(LCDCON1, kCon1On);
    // Bit 6 of CLKCON is the gate the bench passes to the controller. It closes before the first
    // frame has ended, so the panel has nothing older to show and must still be blank a whole
    // period later.
    rig.write(CLKCON, 0x7ff8 & ~(1u << 6));
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_blank());
    rig.write(CLKCON, 0x7ff8);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern()) << "the first frame with the clock back";
}

TEST_F(LcdControllerTest, ResetStopsTheScanAndBlanksThePanel) {
    configure(kBuffer);
    write_pattern();
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    // Only the controller is reset, not the panel, so it is the controller that has to clear the
    // picture.
    lcd.reset();
    EXPECT_TRUE(panel_blank());
    EXPECT_EQ(rig.read(LCDCON1), 0u);
    advance(2 * lcd.frame_period());
    EXPECT_EQ(panel.frames(), 1u);
}

TEST_F(LcdControllerTest, ConfigurationsOutsideTheModelAreReportedOnceAndShownBlank) {
    constexpr std::uint32_t rom = 0x00100000;
    struct Write {
        std::uint32_t address, value;
    };
    struct Case {
        const char *what;
        // A row lists just the registers that differ. They are written after the full set-up, so
        // the last value wins and the remaining registers stay valid, which leaves a single reason
        // to refuse the frame.
        std::vector<Write> writes;  // over the firmware's set-up
        const char *warning;
    } cases[] = {
        {"4-grey mode", {{LCDSADDR1, 0x08000000 | kBuffer >> 1}}, "MODESEL 1 (4-grey)"},
        {"4-bit dual scan", {{LCDCON1, kCon1Off & ~0x60u}}, "DISMODE 0 (4-bit dual scan)"},
        {"8-bit single scan", {{LCDCON1, (kCon1Off & ~0x60u) | 0x40}}, "DISMODE 2 (8-bit single scan)"},
        {"another panel size", {{LCDCON2, 0x13cee}}, "HOZVAL 79 and LINEVAL 238"},
        {"no valid VCLK", {{LCDCON1, 0x01020}}, "CLKVAL 1"},
        {"a wider page", {{LCDSADDR3, 96}}, "PAGEWIDTH 96"},
        {"LCDBASEL short of the end", {{LCDSADDR2, kBswp | ((kBuffer + 38400 - 2) & 0x3fffff) >> 1}}, "LCDBASEL"},
        {"a buffer in ROM",
         {{LCDSADDR1, 0x10000000 | rom >> 1}, {LCDSADDR2, kBswp | (rom + 38400) >> 1}},
         "0x00100000-0x001095ff is not in RAM"},
    };
    for (const auto &c : cases) {
        LcdBench b;
        std::uint32_t end = kBuffer + 38400;
        b.rig.write(LCDCON2, kCon2);
        b.rig.write(LCDSADDR1, 0x10000000 | kBuffer >> 1);
        b.rig.write(LCDSADDR2, kBswp | (end & 0x3fffff) >> 1);
        b.rig.write(LCDSADDR3, 80);
        b.rig.write(LCDCON1, kCon1Off);
        for (const auto &w : c.writes)
            b.rig.write(w.address, w.value);
        std::memset(b.rig.ram().at(kBuffer, 38400), 0xff, 38400);
        // Two rounds of enabling tell a warning given once from one given at each start, and 40 ms
        // is longer than two frames of the normal set-up (33.7 ms), so a warning repeated per
        // frame would show as well.
        for (int round = 0; round < 2; ++round) {
            // Only ENVID is changed, on top of the value read back, since the row under test may
            // have put its own mode or CLKVAL into LCDCON1.
            b.rig.write(LCDCON1, b.rig.read(LCDCON1) | 1);
            b.rig.advance(40 * kMillisecond);
            b.rig.write(LCDCON1, b.rig.read(LCDCON1) & ~1u);
        }
        const auto &warnings = b.rig.warnings();
        ASSERT_EQ(warnings.size(), 1u) << c.what << ": reported once";
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.what << ": " << warnings[0];
        EXPECT_EQ(b.panel.frames(), 0u) << c.what << ": nothing drawn";
    }
}

TEST_F(LcdControllerTest, ABufferMayEndAtItsBanksEndButNotCrossIt) {
    constexpr std::uint32_t bank_end = 0x0c400000;
    // The buffer starts at 0x0c3f6a00 and its end is exactly 0x0c400000, whose offset in the bank
    // is 0. The model must take that 0 as the bank's end and not as an end before the start.
    configure(bank_end - 38400);
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    // front() is evaluated only when the expectation fails, that is when there is a warning to
    // print; on an empty list it would be undefined.
    EXPECT_TRUE(rig.warnings().empty()) << rig.warnings().front();
    EXPECT_EQ(panel.frames(), 1u) << "LCDBASEL wraps to 0 at the bank's end";

    // One half-word further the end is 0x0c400002, so LCDBASEL becomes 1 and the last two bytes
    // lie in the next bank.
    configure(bank_end - 38400 + 2);
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    ASSERT_EQ(rig.warnings().size(), 1u);
    EXPECT_NE(rig.warnings()[0].find("crosses the end of its 4 MB bank"), std::string::npos) << rig.warnings()[0];
    EXPECT_EQ(panel.frames(), 1u) << "no frame from a buffer across the bank's end";
}

// Half a frame at 64 MHz, then MCLK drops to 51.2 MHz: the other half takes 64 / 51.2 as long.
TEST_F(LcdControllerTest, AnMclkChangeInTheMiddleOfAFrameStretchesTheRestOfIt) {
    configure(kBuffer);
    rig.write(LCDCON1, kCon1On);
    const Time at_64 = lcd.frame_period();
    // Half of 240 lines are done here, so LINECNT stands at 239 - 120 = 119 and must keep that
    // value across the change of rate.
    advance(at_64 / 2);
    rig.write(PLLCON, 0x38080);
    const Time at_51 = lcd.frame_period();
    ASSERT_GT(at_51, at_64);
    EXPECT_EQ(linecnt(), 119u) << "the frame goes on from the line it had reached";
    // Half a frame is still to come, now at the slower rate: 1077120 cycles take about 21.04 ms at
    // 51.2 MHz, so about 10.52 ms. The unit before and the unit after allow for the rounding of
    // the two halves.
    advance(at_51 / 2 - 1);
    EXPECT_EQ(panel.frames(), 0u);
    advance(2);
    EXPECT_EQ(panel.frames(), 1u);
    advance(at_51);
    EXPECT_EQ(panel.frames(), 2u) << "whole frames at the new rate from then on";
}

// A byte or half-word write replaces its own lanes of a register and keeps the others.
TEST_F(LcdControllerTest, SubWordWritesLandInTheirLanes) {
    // The value is given right-aligned and lands at bit 8 * offset. Writing the byte 0x12 at +1 of
    // 0x00013cef replaces only the 3c and leaves 0x000112ef.
    struct Case {
        std::uint32_t address, before;
        std::uint32_t offset, value;
        unsigned size;
        std::uint32_t after;
    } cases[] = {
        {LCDCON2, 0x13cef, 1, 0x12, 1, 0x112ef},         {LCDCON2, 0x13cef, 2, 0x0040, 2, 0x403cef},
        {LCDSADDR1, 0x16100000, 3, 0x08, 1, 0x08100000}, {LCDSADDR3, 0x00000050, 0, 0x1060, 2, 0x00001060},
        {DITHMODE, 0x00012210, 2, 0x05, 1, 0x00052210},
    };
    for (const auto &c : cases) {
        rig.write(c.address, c.before);
        rig.write(c.address + c.offset, c.value, c.size);
        EXPECT_EQ(rig.read(c.address), c.after)
            << hex(c.address) << ": " << c.size << "-byte write of " << hex(c.value) << " at +" << c.offset;
    }
}

TEST_F(LcdControllerTest, ScreenshotIsEightBitGreyWithLevelZeroWhite) {
    configure(kBuffer);
    // The eight bytes run from 01 to ef, so pixel x of the first line has level x and one line
    // covers all sixteen levels. A step of 17 spreads them over 255 down to 0.
    for (unsigned i = 0; i < 8; ++i)
        write8(kBuffer + i, static_cast<std::uint8_t>((2 * i) << 4 | (2 * i + 1)));
    rig.write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    auto file = std::filesystem::temp_directory_path() / "tarvo_lcd_levels.png";
    ASSERT_TRUE(panel.write_png(file));
    auto png = read_grey_png(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(png.has_value());
    ASSERT_EQ(png->width, 320u);
    ASSERT_EQ(png->height, 240u);
    for (unsigned level = 0; level < 16; ++level)
        EXPECT_EQ(png->at(level, 0), 255 - 17 * level) << "level " << level;
    EXPECT_EQ(png->at(0, 1), 255);
    EXPECT_FALSE(panel.write_png("/nonexistent-dir/shot.png"));
}

}  // namespace
}  // namespace tarvo
