// The text printers, run in the emulated CPU against the font table in the firmware's memory.
#include "display_fixture.h"

namespace tarvo::test {
namespace {

// Predicts whole screens and compares them with what the printers draw. SetUp copies the font, ink
// looks up one bit of it, and glyph turns a character cell into a Picture covering the full
// screen, so stray pixels outside the cell fail too. Tests mostly start from a black screen, which
// makes the white paper of a cell visible as something the printer had to write. The number
// printers are checked against the string printers instead.
class TextTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // 4096 bytes at 16 per character cover all 256 codes, so no 8-bit code can index past the
        // copy.
        font = board.read_bytes(board.symbol("font"), 4096);
    }
    // The font's ink bit for column `column`, row `row` of character code `code`.
    bool ink(std::uint8_t code, unsigned column, unsigned row) const {
        // One byte per row, the leftmost column in bit 7. Column 3, row 6 of 'A' (65) is byte
        // 1046, mask 0x10.
        return font[code * 16u + row] & (0x80u >> column);
    }
    // What a glyph drawn at (left, top) in `colour`, `scale` times its size, leaves over a
    // screen holding `background` everywhere else.
    Picture glyph(std::uint8_t code, unsigned left, unsigned top, std::uint32_t colour, unsigned scale,
                  std::uint32_t background) const {
        // Captures the arguments by value, because the Picture is used after glyph has returned;
        // the font is reached through the fixture. Dividing by the scale maps screen to font: with
        // scale 2 at (100, 50), pixel (107, 61) is column 3, row 5.
        return [=, this](unsigned x, unsigned y) {
            if (!inside(x, y, left, top, left + 8 * scale - 1, top + 16 * scale - 1))
                return background;
            return ink(code, (x - left) / scale, (y - top) / scale) ? colour : kWhite;
        };
    }
    std::vector<std::uint8_t> font;
};

TEST_F(TextTest, CharacterRewritesItsWholeCellFromTheFont) {
    for (std::uint8_t code : {std::uint8_t{'A'}, std::uint8_t{'g'}, std::uint8_t{'%'}, std::uint8_t{0xd1}}) {
        fill(0xff);
        board.call("lcd_putchar", {24, 32, kDarkGray, code});
        EXPECT_TRUE(screen_is(glyph(code, 24, 32, kDarkGray, 1, kBlack))) << "code " << hex32(code);
    }
}

TEST_F(TextTest, CodesWithoutInkLeaveAWhiteCell) {
    for (std::uint8_t code : {0x20, 0x00, 0x0a, 0x80, 0x7f, 0xff}) {
        fill(0xff);
        board.call("lcd_putchar", {8, 16, kBlack, code});
        EXPECT_TRUE(screen_is([](unsigned x, unsigned y) { return inside(x, y, 8, 16, 15, 31) ? kWhite : kBlack; }))
            << "code " << hex32(code);
    }
}

TEST_F(TextTest, BothNWithTildeCodesDrawTheSameCell) {
    board.call("lcd_putchar", {0, 0, kBlack, 0xd1});
    Screen capital = screen();
    board.call("lcd_putchar", {0, 0, kBlack, 0xf1});
    EXPECT_TRUE(screen() == capital);
    // Guards the comparison above, which two blank cells would also pass.
    EXPECT_NE(capital.level(3, 6), kWhite) << "the cell carries ink";
}

TEST_F(TextTest, DoubleSizeDrawsEachFontPixelAsATwoByTwoBlock) {
    fill(0xff);
    board.call("lcd_putchar_x2", {0, 0, kBlack, 'A'});
    EXPECT_TRUE(screen_is(glyph('A', 0, 0, kBlack, 2, kBlack)));
    Screen s = screen();
    // These four pixels are font column 3, row 3 doubled.
    for (auto [x, y] : {std::pair{6u, 6u}, {7u, 6u}, {6u, 7u}, {7u, 7u}})
        EXPECT_EQ(s.level(x, y), kBlack) << "apex of the A at (" << x << ", " << y << ")";
    // Screen rows 0, 5, 24 and 31 are font rows 0, 2, 12 and 15, which hold no ink in this letter.
    for (unsigned y : {0u, 5u, 24u, 31u})
        for (unsigned x = 0; x < 16; ++x)
            EXPECT_EQ(s.level(x, y), kWhite) << "(" << x << ", " << y << ") of the cell";
}

TEST_F(TextTest, StringsAdvanceOneCellPerCharacterAndTouchNothingElse) {
    fill(0xff);
    board.call("lcd_puts", {0, 0, kBlack, text("Ag")});
    EXPECT_TRUE(screen_is([this](unsigned x, unsigned y) {
        return x < 8 ? glyph('A', 0, 0, kBlack, 1, kBlack)(x, y) : glyph('g', 8, 0, kBlack, 1, kBlack)(x, y);
    }));
    fill(0xff);
    board.call("lcd_puts_x2", {100, 50, kBlack, text("Ag")});
    // The second cell starts 16 columns on, at 116. Both glyphs give black outside their cells, so
    // either one can answer for the rest of the screen.
    EXPECT_TRUE(screen_is([this](unsigned x, unsigned y) {
        return x < 116 ? glyph('A', 100, 50, kBlack, 2, kBlack)(x, y) : glyph('g', 116, 50, kBlack, 2, kBlack)(x, y);
    }));
    Screen before = screen();
    board.call("lcd_puts", {0, 0, kBlack, text("")});
    board.call("lcd_puts_x2", {0, 0, kBlack, text("")});
    EXPECT_TRUE(screen() == before) << "an empty string drew something";
}

TEST_F(TextTest, CellsOffTheScreenAreCutNotWrapped) {
    fill(0xff);
    board.call("lcd_puts_x2", {304, 224, kBlack, text("AB")});
    // The cell is 16 by 32, so it fills columns 304 to 319 and loses its rows from 240 down. The B
    // would begin at column 320, wholly off the screen.
    EXPECT_TRUE(screen_is(glyph('A', 304, 224, kBlack, 2, kBlack))) << "the visible quarter of the A, nothing more";
}

// Each printer draws exactly what lcd_puts (or lcd_puts_x2) draws for the expected text.
TEST_F(TextTest, NumberPrintersAtTheirLimits) {
    // The values sit where conversions tend to break: 0x80000000 has no positive counterpart in 32
    // bits, zero must still print one digit, and 0x0abcdef9 must lose its leading zero.
    struct Case {
        const char *printer;
        const char *same_as;
        std::uint32_t value;
        const char *text;
    } cases[] = {
        {"lcd_putint", "lcd_puts", 0, "0"},
        {"lcd_putint", "lcd_puts", static_cast<std::uint32_t>(-5), "-5"},
        {"lcd_putint", "lcd_puts", 2147483647u, "2147483647"},
        {"lcd_putint", "lcd_puts", 0x80000000u, "-2147483648"},
        {"lcd_puthex", "lcd_puts", 0, "0"},
        {"lcd_puthex", "lcd_puts", 255, "ff"},
        {"lcd_puthex", "lcd_puts", 0xffffffffu, "ffffffff"},
        {"lcd_puthex", "lcd_puts", 0x0abcdef9u, "abcdef9"},
        {"lcd_putint_x2", "lcd_puts_x2", 0x80000000u, "-2147483648"},
        {"lcd_putint_x2", "lcd_puts_x2", 9, "9"},
        {"lcd_puthex_x2", "lcd_puts_x2", 0xffffffffu, "ffffffff"},
    };
    for (const auto &c : cases) {
        fill(0x00);
        board.call(c.same_as, {0, 100, kBlack, text(c.text)});
        Screen want = screen();
        fill(0x00);
        board.call(c.printer, {0, 100, kBlack, c.value});
        EXPECT_TRUE(screen() == want) << c.printer << "(" << hex32(c.value) << ") does not read \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace tarvo::test
