// The frame buffer, its drawing primitives and the LCD controller set-up, run in the emulated
// CPU; and the whole path from the drawing code through the controller's scan to a PNG file.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "devices/lcd.h"
#include "devices/panel.h"
#include "display_fixture.h"
#include "formats/png.h"
#include "golden.h"

namespace tarvo::test {
namespace {

// Checks the firmware's drawing functions and LCD set-up at three levels. Drawing tests fill the
// frame buffer, call a function and compare the screen with a Picture, a function giving the
// expected colour at (x, y). The set-up tests compare the controller's register writes with a
// fixed sequence and check the output switch. The last test draws a pattern, starts the
// controller, lets board time pass for a frame and compares the panel with a stored picture. In
// the buffer 0 is white and 0xf black, the reverse of the bitmap files' values.
constexpr std::uint32_t CLKCON = 0x01d80004, PCOND = 0x01d2001c, PUPD = 0x01d20024;
constexpr std::uint32_t LCDCON1 = 0x01f00000, LCDCON2 = 0x01f00004, LCDSADDR1 = 0x01f00008, LCDSADDR2 = 0x01f0000c,
                        LCDSADDR3 = 0x01f00010, REDLUT = 0x01f00014, GREENLUT = 0x01f00018, BLUELUT = 0x01f0001c,
                        DP1_2 = 0x01f00020, DP4_7 = 0x01f00024, DP3_5 = 0x01f00028, DP2_3 = 0x01f0002c,
                        DP5_7 = 0x01f00030, DP3_4 = 0x01f00034, DP4_5 = 0x01f00038, DP6_7 = 0x01f0003c,
                        LCDCON3 = 0x01f00040, DITHMODE = 0x01f00044;
constexpr std::uint32_t kEnvid = 1, kLcdClock = 1u << 6;

struct DrawCase {
    const char *what;
    const char *function;
    // An initializer_list refers to its numbers without owning them, so a DrawCase should be built
    // inside the call that uses it, as expect_drawings is called below, and not be kept for later.
    std::initializer_list<std::uint32_t> args;
    Picture want;
};

class LcdTest : public DisplayTest {
protected:
    // Each drawing on a buffer filled with `background`, against the picture it should leave.
    void expect_drawings(std::initializer_list<DrawCase> cases, std::uint8_t background) {
        // The buffer is refilled for each case, so a drawing can't hide behind what the one before
        // it left.
        for (const auto &c : cases) {
            fill(background);
            board.call(c.function, c.args);
            EXPECT_TRUE(screen_is(c.want)) << c.what;
        }
    }
};

// ---- Pixels -------------------------------------------------------------------------------------

TEST_F(LcdTest, PutpixelPacksTheEvenPixelHighAndLeavesItsNeighbour) {
    // Two pixels share a byte, the even x in the high nibble: black at x = 0 gives 0xf0, and x = 1
    // then fills the low nibble to 0xff.
    board.call("lcd_putpixel", {0, 0, kBlack});
    EXPECT_EQ(screen().byte(0), 0xf0);
    board.call("lcd_putpixel", {1, 0, kBlack});
    EXPECT_EQ(screen().byte(0), 0xff);
    EXPECT_EQ(board.call("lcd_getpixel", {0, 0}), kBlack);
    EXPECT_EQ(board.call("lcd_getpixel", {2, 0}), kWhite);
    board.call("lcd_putpixel", {0, 0, kLightGray});
    EXPECT_EQ(screen().byte(0), 0x5f) << "only the high nibble changes";
    // The last pixel of the screen has an odd x, so it goes to the low nibble of the buffer's last
    // byte.
    board.call("lcd_putpixel", {319, 239, 5});
    EXPECT_EQ(screen().byte(kBufferBytes - 1), 0x05);
    EXPECT_EQ(board.call("lcd_getpixel", {319, 239}), 5u);
}

TEST_F(LcdTest, ColoursAreTakenModulo16AndPixelsOffTheScreenAreSkipped) {
    // x = 2 is the high nibble of byte 1. If the colour were not cut to 4 bits, the extra bit of
    // 0x1a could spill beyond that nibble.
    board.call("lcd_putpixel", {2, 0, 0x1a});
    EXPECT_EQ(screen().byte(1), 0xa0) << "colour 0x1a stored as 0xa, the odd neighbour untouched";
    Screen before = screen();
    // Without a check on x, (320, 0) would land on the first pixel of row 1, since a row is 160
    // bytes. The last pair is the largest that 16 bits hold.
    for (auto [x, y] : {std::pair{320u, 0u}, {0u, 240u}, {65535u, 65535u}})
        board.call("lcd_putpixel", {x, y, kBlack});
    EXPECT_TRUE(screen() == before) << "a pixel off the screen wrote into the buffer";
    EXPECT_EQ(board.call("lcd_getpixel", {320, 0}), kWhite) << "off the screen reads WHITE";
}

TEST_F(LcdTest, ClearWhitensTheWholeBuffer) {
    // Neither nibble of 0x5a is white, so a pixel that lcd_clear missed shows up.
    fill(0x5a);
    board.call("lcd_clear");
    EXPECT_TRUE(screen_is([](unsigned, unsigned) { return kWhite; }));
}

// ---- Bands and boxes ----------------------------------------------------------------------------

// Black where `on` holds, white elsewhere.
Picture black_where(std::function<bool(unsigned, unsigned)> on) {
    // The predicate is captured by value, because the Picture is used after this function has
    // returned.
    return [on](unsigned x, unsigned y) { return on(x, y) ? kBlack : kWhite; };
}
const Picture all_white = [](unsigned, unsigned) { return kWhite; };

TEST_F(LcdTest, BandsGrowDownAndRightFromTheirFirstLine) {
    // The arguments are the two ends of the line, its fixed coordinate, the colour and the width.
    // The hline at y = 238 with width 5 keeps only rows 238 and 239. In the last case 318 + 65535
    // no longer fits 16 bits and would wrap to 317, so the cut at the edge must not depend on such
    // a sum.
    expect_drawings(
        {
            {"hline(0, 319, 0, BLACK, 2)",
             "lcd_draw_hline",
             {0, 319, 0, kBlack, 2},
             black_where([](unsigned, unsigned y) { return y < 2; })},
            {"hline of width 0", "lcd_draw_hline", {0, 319, 5, kBlack, 0}, all_white},
            {"hline with xleft > xright", "lcd_draw_hline", {20, 10, 5, kBlack, 3}, all_white},
            {"vline(0, 239, 10, BLACK, 3)",
             "lcd_draw_vline",
             {0, 239, 10, kBlack, 3},
             black_where([](unsigned x, unsigned) { return x >= 10 && x <= 12; })},
            {"hline(300, 400, 238, BLACK, 5), cut at the edges",
             "lcd_draw_hline",
             {300, 400, 238, kBlack, 5},
             black_where([](unsigned x, unsigned y) { return x >= 300 && y >= 238; })},
            {"vline(230, 65535, 318, BLACK, 65535), cut at the edges",
             "lcd_draw_vline",
             {230, 65535, 318, kBlack, 65535},
             black_where([](unsigned x, unsigned y) { return x >= 318 && y >= 230; })},
        },
        0x00);
}

// The outline of (left, top)-(right, bottom), `width` pixels thick inwards.
Picture ring(unsigned left, unsigned top, unsigned right, unsigned bottom, unsigned width, std::uint32_t colour,
             std::uint32_t background) {
    // Corners are inclusive. When the width uses up the box the inner rectangle is empty and the
    // ring is solid: for (0, 0)-(3, 3) and width 2 it would run from 2 to 1. The subtractions are
    // unsigned, so pass a width no greater than `right` or `bottom`.
    return [=](unsigned x, unsigned y) {
        bool outer = inside(x, y, left, top, right, bottom);
        bool inner = inside(x, y, left + width, top + width, right - width, bottom - width);
        return outer && !inner ? colour : background;
    };
}

// A width beyond half the shorter side is limited to what fills the box. The 4 x 131 box shows
// that the shorter side decides: 60 would fit its height, but two columns from each side already
// fill columns 100..103, and more would paint outside them. The box reaching off the screen shows
// only its top and left sides; the others must not be moved to the screen's edge.
TEST_F(LcdTest, BoxesGrowInwardsAndOverThickOnesFillOnlyTheirRectangle) {
    expect_drawings(
        {
            {"box (10, 10)-(300, 200) width 4",
             "lcd_draw_box",
             {10, 10, 300, 200, kBlack, 4},
             ring(10, 10, 300, 200, 4, kBlack, kWhite)},
            {"4 x 4 box width 2 is filled",
             "lcd_draw_box",
             {0, 0, 3, 3, kBlack, 2},
             ring(0, 0, 3, 3, 2, kBlack, kWhite)},
            {"5 x 5 box width 2 leaves (2, 2)",
             "lcd_draw_box",
             {0, 0, 4, 4, kBlack, 2},
             black_where([](unsigned x, unsigned y) { return inside(x, y, 0, 0, 4, 4) && !(x == 2 && y == 2); })},
            {"box of width 0", "lcd_draw_box", {10, 10, 20, 20, kBlack, 0}, all_white},
            {"4 x 4 box width 100", "lcd_draw_box", {0, 0, 3, 3, kBlack, 100}, ring(0, 0, 3, 3, 2, kBlack, kWhite)},
            {"4 x 131 box width 60",
             "lcd_draw_box",
             {100, 50, 103, 180, kBlack, 60},
             ring(100, 50, 103, 180, 2, kBlack, kWhite)},
            {"box reaching off the screen",
             "lcd_draw_box",
             {310, 230, 400, 300, kBlack, 3},
             ring(310, 230, 400, 300, 3, kBlack, kWhite)},
        },
        0x00);
}

TEST_F(LcdTest, BoxLeavesItsInsideUntouched) {
    // Light gray in both nibbles, unlike the white that the other box cases start from, so an
    // inside that was cleared to white would be noticed.
    fill(0x55);
    board.call("lcd_draw_box", {10, 10, 300, 200, kBlack, 4});
    EXPECT_TRUE(screen_is(ring(10, 10, 300, 200, 4, kBlack, kLightGray)));
}

// ---- Wallpaper ----------------------------------------------------------------------------------

// Stored row s of a 320 x 240 picture: every byte s, except byte i of row 0 which is i (to show
// the order within a row).
std::vector<std::uint8_t> numbered_rows() {
    // The highest row number, 239, still fits a byte, so the value tells which stored row landed
    // where.
    std::vector<std::uint8_t> rows(kBufferBytes);
    for (unsigned s = 0; s < kScreenHeight; ++s)
        for (unsigned i = 0; i < kRowBytes; ++i)
            rows[s * kRowBytes + i] = static_cast<std::uint8_t>(s == 0 ? i : s);
    return rows;
}

TEST_F(LcdTest, WallpaperPutsTheFirstStoredRowAtTheBottomComplemented) {
    // The pixel data starts at a different place in each file, so the function has to take the
    // position from the file and not assume one.
    for (std::uint32_t offset : {118u, 1078u, 54u}) {
        fill(0x33);
        board.write_bytes(kScratch, bmp_file(offset, numbered_rows()));
        board.call("lcd_putWallpaper", {kScratch});
        Screen s = screen();
        bool ok = true;
        // Both loops stop at the first wrong byte, so a failure gives one message and not
        // thousands.
        for (unsigned d = 0; d < kScreenHeight && ok; ++d)
            for (unsigned i = 0; i < kRowBytes && ok; ++i) {
                // The file stores its bottom row first. Screen row 0 comes from stored row 239 and
                // shows ~239, or 0x10; screen row 239 comes from stored row 0, where byte 0
                // becomes 0xff. The cast drops the upper bits that ~ sets in the promoted int.
                unsigned stored = kScreenHeight - 1 - d;
                auto want = static_cast<std::uint8_t>(~(stored == 0 ? i : stored));
                ok = s.byte(d * kRowBytes + i) == want;
                EXPECT_TRUE(ok) << "pixel-data offset " << offset << ": screen row " << d << " byte " << i << " is "
                                << hex32(s.byte(d * kRowBytes + i)) << ", want " << hex32(want);
            }
    }
}

// The complement turns file value 0, black, into buffer value 0xf, also black.
TEST_F(LcdTest, WallpaperOfZeroBytesIsAllBlack) {
    board.write_bytes(kScratch, bmp_file(118, std::vector<std::uint8_t>(kBufferBytes, 0x00)));
    board.call("lcd_putWallpaper", {kScratch});
    EXPECT_TRUE(screen_is([](unsigned, unsigned) { return kBlack; }));
}

// ---- Controller set-up ------------------------------------------------------------------------

TEST_F(LcdTest, InitWritesEveryRegisterInOrderAndLeavesTheOutputOff) {
    expect_warnings();  // the controller is enabled before lcd_init gives it a mode
    std::uint32_t a = buffer_address();
    // The expected address registers below are computed from `a` and hold halfword addresses
    // within one 4 MB bank, so they make sense only if the buffer is aligned and stays inside a
    // bank.
    ASSERT_EQ(a % 4, 0u) << "lcd_buffer at " << hex32(a);
    ASSERT_EQ(a >> 22, (a + kBufferBytes - 1) >> 22) << "lcd_buffer crosses a 4 MB bank";
    EXPECT_EQ(a, board.symbol("_lcdbuffer_start")) << "lcd_buffer is not in its own section";
    // Starts from the opposite state, clock off and output enabled, so that lcd_init has to change
    // both.
    board.device_write(CLKCON, 0x7ff8 & ~kLcdClock);
    board.device_write(LCDCON1, kEnvid);
    board.bus().set_logging(true);
    board.call("lcd_init");
    struct Write {
        std::uint32_t address, value;
    };
    // LCDSADDR2 takes the end of the buffer within its bank, in halfwords: a buffer 0x10000 into
    // the bank ends at 0x19600, which gives 0x2000cb00.
    const Write want[] = {
        {PCOND, 0xaaaa},
        {PUPD, 0xff},
        {DITHMODE, 0x12210},
        {DP1_2, 0xa5a5},
        {DP4_7, 0xba5da65},
        {DP3_5, 0xa5a5f},
        {DP2_3, 0xd6b},
        {DP5_7, 0xeb7b5ed},
        {DP3_4, 0x7dbe},
        {DP4_5, 0x7ebdf},
        {DP6_7, 0x7fdfbfe},
        {REDLUT, 0},
        {GREENLUT, 0},
        {BLUELUT, 0},
        {LCDCON2, 0x13cef},
        {LCDCON3, 0},
        {LCDSADDR1, 0x10000000 + a / 2},
        {LCDSADDR2, 0x20000000 + ((a + kBufferBytes) % (1u << 22)) / 2},
        {LCDSADDR3, 0x50},
        {LCDCON1, 0x1c020},
        {LCDCON1, 0x1c020},  // lcd_off: ENVID cleared again
    };
    std::vector<Access> writes;
    for (const auto &access : board.bus().log())
        if (access.write)
            writes.push_back(access);
    // An exact count, so an additional write anywhere fails the test; it also keeps the indexing
    // below in range. Entry 0 is the clock, which is why want[k] is compared with writes[k + 1].
    ASSERT_EQ(writes.size(), std::size(want) + 1) << "one CLKCON write, then the controller's";
    EXPECT_EQ(writes[0].address, CLKCON);
    EXPECT_TRUE(writes[0].value & kLcdClock) << "the controller's clock first: CLKCON = " << hex32(writes[0].value);
    for (std::size_t k = 0; k < std::size(want); ++k) {
        EXPECT_EQ(hex32(writes[k + 1].address), hex32(want[k].address)) << "write " << k + 1;
        EXPECT_EQ(hex32(writes[k + 1].value), hex32(want[k].value))
            << "write " << k + 1 << " to " << hex32(want[k].address);
    }
    EXPECT_EQ(board.call("lcd_status"), 0u);
    // Only the low 22 bits are compared; what the register reads above them is left out.
    EXPECT_EQ(hex32(board.device_read(LCDCON1) & 0x3fffff), hex32(0x1c020));
}

TEST_F(LcdTest, OnAndOffSwitchOnlyEnvid) {
    board.call("lcd_init");
    // The second round shows that the output can be switched on again after lcd_off.
    for (int round = 0; round < 2; ++round) {
        board.call("lcd_on");
        EXPECT_EQ(board.call("lcd_status"), 1u);
        // CLKVAL starts at bit 12: 0x1c021 >> 12 is 0x1c, or 28. ENVID is bit 0, the only
        // difference between the two values.
        EXPECT_EQ(hex32(board.device_read(LCDCON1) & 0x3fffff), hex32(0x1c021)) << "ENVID on, CLKVAL still 28";
        board.call("lcd_off");
        EXPECT_EQ(board.call("lcd_status"), 0u);
        EXPECT_EQ(hex32(board.device_read(LCDCON1) & 0x3fffff), hex32(0x1c020));
    }
}

// ---- Through the panel ------------------------------------------------------------------------

// A 32 x 32 picture: a 4-pixel frame of file value 0 (BLACK), inside it diagonal stripes of
// the 16 values, and a white (file value 15) square in the top-left corner.
std::vector<std::uint8_t> stripes_bmp() {
    std::vector<std::uint8_t> rows;
    for (unsigned stored = 0; stored < 32; ++stored) {
        // The file holds the bottom row first, so stored row 0 is y = 31.
        unsigned y = 31 - stored;
        for (unsigned x = 0; x < 32; x += 2) {
            auto value = [y](unsigned px) -> unsigned {
                // The frame is tested first, so the white square covers only 4..11 in both
                // directions.
                if (px < 4 || px > 27 || y < 4 || y > 27)
                    return 0;
                if (px < 12 && y < 12)
                    return 15;
                // The value goes up by one for every two steps right or down: (12, 4) gives 8, and
                // (27, 27) gives 27 % 16 = 11.
                return (px + y) / 2 % 16;
            };
            // Two pixels per byte, the left one high. A row is 16 bytes, a multiple of 4, so it
            // needs none of the padding that bitmap rows otherwise get.
            rows.push_back(static_cast<std::uint8_t>(value(x) << 4 | value(x + 1)));
        }
    }
    return bmp_file(118, rows);
}

TEST_F(LcdTest, TestPatternScannedByTheControllerMatchesTheGoldenPicture) {
    board.write_bytes(kScratch, stripes_bmp());
    board.call("tb_display_pattern", {kScratch});
    board.call("lcd_init");
    board.call("lcd_on");
    // One frame period and a little more, so that at least one whole frame has reached the panel
    // before it is compared.
    board.run_for(board.lcd().frame_period() + kMillisecond);
    ASSERT_GE(board.panel().frames(), 1u);
    for (const auto &warning : board.warnings())
        EXPECT_NE(warning.rfind("lcd:", 0), 0u) << warning;

    expect_panel_matches_golden(board, "display_pattern.png");

    // The same buffer with the output switched off: a blank, white panel.
    board.call("lcd_off");
    // The panel needs another frame period to go blank after the output is switched off.
    board.run_for(board.lcd().frame_period());
    auto shot = std::filesystem::temp_directory_path() / "tarvo_display_blank.png";
    ASSERT_TRUE(board.panel().write_png(shot));
    auto blank = read_grey_png(shot);
    ASSERT_TRUE(blank.has_value());
    // Every one of the 76800 pixels must be full white, although the buffer still holds the
    // pattern.
    EXPECT_EQ(std::count(blank->pixels.begin(), blank->pixels.end(), 255), 320 * 240) << "not all white";
    std::filesystem::remove(shot);
}

}  // namespace
}  // namespace tarvo::test
