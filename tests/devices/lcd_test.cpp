// The LCD controller model and the panel on their own: frame timing, LINECNT, the scan of the
// frame buffer (byte order, line offsets, inversion), the output switch, the clock gate, and the
// configurations the model refuses to draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "board.h"
#include "core/png.h"
#include "devices/lcd.h"
#include "devices/panel.h"

namespace tarvo {
namespace {

constexpr std::uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004;
constexpr std::uint32_t LCDCON1 = 0x01f00000, LCDCON2 = 0x01f00004, LCDSADDR1 = 0x01f00008,
                        LCDSADDR2 = 0x01f0000c, LCDSADDR3 = 0x01f00010;
constexpr std::uint32_t kCon1Off = 0x1c020, kCon1On = 0x1c021, kCon2 = 0x13cef;
constexpr std::uint32_t kBswp = 1u << 29, kInvvd = 1u << 1;
constexpr std::uint32_t kBuffer = 0x0c200000;
constexpr std::uint64_t kFrameCycles = 240 * (80 * 56 + 4 + 4);  // at CLKVAL 28, WLH = WDLY = 4

class LcdControllerTest : public ::testing::Test {
protected:
    void SetUp() override { board.device_write(PLLCON, 0x38021); }  // 64 MHz

    // The controller set as the firmware sets it, for a buffer at `at` with lines `offsize`
    // half-words apart beyond the 80 shown; output still off.
    void configure(std::uint32_t at, std::uint32_t saddr2_flags = kBswp, std::uint32_t offsize = 0) {
        std::uint32_t end = at + 2 * (80 + offsize) * 240;
        board.device_write(LCDCON2, kCon2);
        board.device_write(LCDSADDR1, 0x10000000 | at >> 1);
        board.device_write(LCDSADDR2, saddr2_flags | (end & 0x3fffff) >> 1);
        board.device_write(LCDSADDR3, offsize << 9 | 80);
        board.device_write(LCDCON1, kCon1Off);
    }
    void advance(Time t) {
        board.scheduler().run_until(board.now() + t);
    }
    std::uint32_t linecnt() { return board.device_read(LCDCON1) >> 22; }
    bool panel_blank() {
        for (std::uint8_t level : board.panel().pixels())
            if (level != 0)
                return false;
        return true;
    }
    // Byte i of line y of a buffer at kBuffer: a pattern with no two neighbours alike.
    static std::uint8_t pattern(unsigned y, unsigned i) { return static_cast<std::uint8_t>(y * 7 + i * 13 + 1); }
    void write_pattern(std::uint32_t at = kBuffer, unsigned stride = 160) {
        for (unsigned y = 0; y < 240; ++y)
            for (unsigned i = 0; i < 160; ++i)
                board.write8(at + y * stride + i, pattern(y, i));
    }
    ::testing::AssertionResult panel_shows_pattern() {
        for (unsigned y = 0; y < 240; ++y)
            for (unsigned x = 0; x < 320; ++x) {
                std::uint8_t b = pattern(y, x / 2);
                unsigned want = x % 2 ? b & 0xf : b >> 4;
                if (board.panel().level(x, y) != want)
                    return ::testing::AssertionFailure() << "panel (" << x << ", " << y << ") is "
                                                         << unsigned{board.panel().level(x, y)} << ", want " << want;
            }
        return ::testing::AssertionSuccess();
    }

    Board board;
    LcdController &lcd = board.lcd();
};

TEST_F(LcdControllerTest, ScansTheBufferOnceAFrameAtTheRateTheRegistersGive) {
    configure(kBuffer);
    write_pattern();
    ASSERT_EQ(lcd.frame_period(), board.scheduler().cycles(kFrameCycles)) << "about 16.8 ms at 64 MHz";
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period() - 1);
    EXPECT_EQ(board.panel().frames(), 0u) << "a frame ends one period after ENVID";
    EXPECT_TRUE(panel_blank());
    advance(1);
    EXPECT_EQ(board.panel().frames(), 1u);
    EXPECT_TRUE(panel_shows_pattern());
    board.write8(kBuffer, 0x00);
    advance(lcd.frame_period());
    EXPECT_EQ(board.panel().frames(), 2u);
    EXPECT_EQ(board.panel().level(0, 0), 0u) << "the next frame shows the change";
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(LcdControllerTest, FramePeriodFollowsClkvalPulseWidthsLineBlankAndMclk) {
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
        board.device_write(PLLCON, c.pllcon);
        board.device_write(LCDCON1, c.con1);
        board.device_write(LCDCON2, c.con2);
        ASSERT_EQ(board.scheduler().mclk(), c.mclk);
        EXPECT_EQ(lcd.frame_period(), board.scheduler().cycles(c.cycles)) << "LCDCON1 " << std::hex << c.con1;
    }
}

TEST_F(LcdControllerTest, LinecntCountsDownOverEachFrameAndIsReadOnly) {
    configure(kBuffer);
    EXPECT_EQ(linecnt(), 0u) << "no frame running";
    board.device_write(LCDCON1, kCon1On);
    Time line = lcd.frame_period() / 240;
    EXPECT_EQ(linecnt(), 239u);
    advance(line * 100 + line / 2);
    EXPECT_EQ(linecnt(), 139u);
    board.device_write(LCDCON1, 0xffc00000 | kCon1On);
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
        for (std::uint8_t k = 0; k < 4; ++k)
            board.write8(kBuffer + k, static_cast<std::uint8_t>((2 * k) << 4 | (2 * k + 1)));
        board.device_write(LCDCON1, kCon1On | c.con1_flags);
        advance(lcd.frame_period());
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(board.panel().level(x, 0), c.first_eight[x]) << c.what << ": pixel " << x;
        board.device_write(LCDCON1, kCon1Off);
    }
}

TEST_F(LcdControllerTest, LinesFollowPageWidthPlusOffsizeFromAHalfWordStart) {
    constexpr std::uint32_t at = kBuffer + 2, offsize = 8;
    configure(at, kBswp, offsize);
    write_pattern(at, 2 * (80 + offsize));
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern());
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(LcdControllerTest, OutputOffBlanksAtOnceAndOnShowsTheBufferAsItIsThen) {
    configure(kBuffer);
    write_pattern();
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    ASSERT_TRUE(panel_shows_pattern());
    board.device_write(LCDCON1, kCon1Off);
    EXPECT_TRUE(panel_blank()) << "ENVID off shows a white panel";
    advance(3 * lcd.frame_period());
    EXPECT_EQ(board.panel().frames(), 1u) << "no frames while off";
    EXPECT_EQ(linecnt(), 0u);
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern());
}

TEST_F(LcdControllerTest, WithoutItsClockTheControllerShowsNothing) {
    configure(kBuffer);
    write_pattern();
    board.device_write(LCDCON1, kCon1On);
    board.device_write(CLKCON, 0x7ff8 & ~(1u << 6));
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_blank());
    board.device_write(CLKCON, 0x7ff8);
    advance(lcd.frame_period());
    EXPECT_TRUE(panel_shows_pattern()) << "the first frame with the clock back";
}

TEST_F(LcdControllerTest, ResetStopsTheScanAndBlanksThePanel) {
    configure(kBuffer);
    write_pattern();
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    board.reset();
    EXPECT_TRUE(panel_blank());
    EXPECT_EQ(board.device_read(LCDCON1), 0u);
    advance(2 * lcd.frame_period());
    EXPECT_EQ(board.panel().frames(), 1u);
}

TEST_F(LcdControllerTest, ConfigurationsOutsideTheModelAreReportedOnceAndShownBlank) {
    constexpr std::uint32_t rom = 0x00100000;
    struct Write {
        std::uint32_t address, value;
    };
    struct Case {
        const char *what;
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
        Board b;
        std::uint32_t end = kBuffer + 38400;
        b.device_write(LCDCON2, kCon2);
        b.device_write(LCDSADDR1, 0x10000000 | kBuffer >> 1);
        b.device_write(LCDSADDR2, kBswp | (end & 0x3fffff) >> 1);
        b.device_write(LCDSADDR3, 80);
        b.device_write(LCDCON1, kCon1Off);
        for (const auto &w : c.writes)
            b.device_write(w.address, w.value);
        b.write_bytes(kBuffer, std::vector<std::uint8_t>(38400, 0xff));
        for (int round = 0; round < 2; ++round) {
            b.device_write(LCDCON1, b.device_read(LCDCON1) | 1);
            b.scheduler().run_until(b.now() + 40 * kMillisecond);
            b.device_write(LCDCON1, b.device_read(LCDCON1) & ~1u);
        }
        ASSERT_EQ(b.warnings().size(), 1u) << c.what << ": reported once";
        EXPECT_NE(b.warnings()[0].find(c.warning), std::string::npos) << c.what << ": " << b.warnings()[0];
        EXPECT_EQ(b.panel().frames(), 0u) << c.what << ": nothing drawn";
    }
}

TEST_F(LcdControllerTest, ABufferMayEndAtItsBanksEndButNotCrossIt) {
    constexpr std::uint32_t bank_end = 0x0c400000;
    configure(bank_end - 38400);
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
    EXPECT_EQ(board.panel().frames(), 1u) << "LCDBASEL wraps to 0 at the bank's end";

    configure(bank_end - 38400 + 2);
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    ASSERT_EQ(board.warnings().size(), 1u);
    EXPECT_NE(board.warnings()[0].find("crosses the end of its 4 MB bank"), std::string::npos) << board.warnings()[0];
    EXPECT_EQ(board.panel().frames(), 1u) << "no frame from a buffer across the bank's end";
}

TEST_F(LcdControllerTest, ScreenshotIsEightBitGreyWithLevelZeroWhite) {
    configure(kBuffer);
    for (unsigned i = 0; i < 8; ++i)
        board.write8(kBuffer + i, static_cast<std::uint8_t>((2 * i) << 4 | (2 * i + 1)));
    board.device_write(LCDCON1, kCon1On);
    advance(lcd.frame_period());
    auto file = std::filesystem::temp_directory_path() / "tarvo_lcd_levels.png";
    ASSERT_TRUE(board.panel().write_png(file));
    auto png = read_grey_png(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(png.has_value());
    ASSERT_EQ(png->width, 320u);
    ASSERT_EQ(png->height, 240u);
    for (unsigned level = 0; level < 16; ++level)
        EXPECT_EQ(png->at(level, 0), 255 - 17 * level) << "level " << level;
    EXPECT_EQ(png->at(0, 1), 255);
    EXPECT_FALSE(board.panel().write_png("/nonexistent-dir/shot.png"));
}

}  // namespace
}  // namespace tarvo
