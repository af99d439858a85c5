/*
 * Parses tiny pixel maps from strings and checks the levels, the error texts, rotation and size
 * parsing. Levels are held row by row from the top, one byte per pixel, so the expected vectors
 * read like the picture.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pixmap.h"
#include "tool_error.h"

namespace {

tools::PixelMap parse(const std::string &text, tools::Size size) {
    std::istringstream in(text);
    return tools::parse_pixmap(in, "assets/dummy.pix", size);
}

TEST(PixelMap, ReadsLevelsAfterTopCommentsAndCrLfLines) {
    // A hex digit is one level, so 'a' gives 10. The '\r' must go before the row is measured, or
    // "09af\r" would have 5 pixels against a width of 4.
    auto map = parse("# a comment\r\n#another\n09af\r\nf000\n", {4, 2});
    EXPECT_EQ(map.levels, (std::vector<std::uint8_t>{0, 9, 10, 15, 15, 0, 0, 0}));
}

TEST(PixelMap, RejectsBadMapsNamingFileAndLine) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"# c\n0000\n000\n", "assets/dummy.pix:3: row has 3 pixels, want 4"},
        {"0000\n00g0\n", "assets/dummy.pix:2: bad pixel 'g' in column 3, want 0-9 or a-f"},
        {"0000\n0A00\n", "assets/dummy.pix:2: bad pixel 'A' in column 2, want 0-9 or a-f"},
        {"0000\n0000\n0000\n", "assets/dummy.pix:3: row 3 is past the height of 2"},
        {"0000\n", "assets/dummy.pix: has 1 row, want 2"},
        {"0000\n\n", "assets/dummy.pix:2: row has 0 pixels, want 4"},
    };
    for (const Case &c : cases) {
        try {
            parse(c.text, {4, 2});
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const tools::ToolError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(PixelMap, RotatesClockwise) {
    // 3 wide, 2 tall:  123 / 456  turned clockwise is 2 wide, 3 tall: 41 / 52 / 63.
    auto map = parse("123\n456\n", {3, 2});
    // The first output row is the left column read from the bottom up: 4, then 1.
    auto turned = tools::rotate_clockwise(map, 1);
    EXPECT_EQ(turned.width, 2);
    EXPECT_EQ(turned.height, 3);
    EXPECT_EQ(turned.levels, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(tools::rotate_clockwise(map, 2).levels, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(tools::rotate_clockwise(map, 4).levels, map.levels);
}

TEST(PixelMap, ParsesSizes) {
    auto size = tools::parse_size("320x240");
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
    EXPECT_THROW(tools::parse_size("32"), tools::ToolError);
    // Read as a size, this is a width of 0, not a hexadecimal number.
    EXPECT_THROW(tools::parse_size("0x32"), tools::ToolError);
    EXPECT_THROW(tools::parse_size("32x32x"), tools::ToolError);
}

}  // namespace
