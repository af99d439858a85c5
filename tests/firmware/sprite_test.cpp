// Pictures and sprites, run in the emulated CPU: lcd_putBmp, lcd_clearWindow and the four sprite
// tables drawn through sprite_plot and sprite_clear.
#include "display_fixture.h"
#include "game_assets.h"

namespace tarvo::test {
namespace {

using game_assets::CRASH, game_assets::DUMMY_0, game_assets::DUMMY_90, game_assets::DUMMY_180, game_assets::DUMMY_270,
    game_assets::FIREMEN, game_assets::LANDSCAPE, game_assets::LIFE;

// A picture `width` x `height` whose stored byte k is `first` + k.
std::vector<std::uint8_t> counting_rows(unsigned width, unsigned height, std::uint8_t first) {
    std::vector<std::uint8_t> rows(width / 2 * height);
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = static_cast<std::uint8_t>(first + k);
    return rows;
}

// What a counting picture drawn with its top-left byte at column `left` (even), row `top` shows
// at (x, y): the complement of its stored byte, the stored rows bottom-up; elsewhere `background`.
Picture counting_picture(unsigned left, unsigned top, unsigned width, unsigned height, std::uint8_t first,
                         std::uint32_t background) {
    return [=](unsigned x, unsigned y) -> std::uint32_t {
        if (!inside(x, y, left, top, left + width - 1, top + height - 1))
            return background;
        unsigned stored = height - 1 - (y - top);
        auto byte = static_cast<std::uint8_t>(~(first + stored * (width / 2) + (x - left) / 2));
        return (x - left) % 2 ? byte & 0xf : byte >> 4;
    };
}

class SpriteTest : public DisplayTest {};

TEST_F(SpriteTest, PutBmpCopiesComplementedBytesBottomRowFirst) {
    struct Case {
        std::uint32_t offset, x, y;
        unsigned drawn_at;
    } cases[] = {
        {118, 40, 20, 40},
        {1078, 40, 20, 40},  // a larger header: only bytes 10..13 say where the pixels start
        {118, 41, 20, 40},   // an odd x starts one column to the left
        {118, 0, 224, 0},    // down to the bottom row
    };
    for (const auto &c : cases) {
        fill(0x00);
        board.write_bytes(kScratch, bmp_file(c.offset, counting_rows(16, 16, 3)));
        board.call("lcd_putBmp", {kScratch, c.x, c.y, 16, 16});
        EXPECT_TRUE(screen_is(counting_picture(c.drawn_at, c.y, 16, 16, 3, kWhite)))
            << "offset " << c.offset << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(SpriteTest, PutBmpIsCutAtTheScreensEdgesNotWrapped) {
    fill(0x00);
    board.write_bytes(kScratch, bmp_file(118, counting_rows(32, 32, 0)));
    board.call("lcd_putBmp", {kScratch, 304, 224, 32, 32});
    EXPECT_TRUE(screen_is(
        [](unsigned x, unsigned y) -> std::uint32_t { return counting_picture(304, 224, 32, 32, 0, kWhite)(x, y); }));
}

TEST_F(SpriteTest, ClearWindowWhitensPixelByPixel) {
    fill(0xff);
    board.call("lcd_clearWindow", {3, 5, 7, 2});
    board.call("lcd_clearWindow", {310, 235, 40, 40});
    EXPECT_TRUE(screen_is([](unsigned x, unsigned y) {
        return inside(x, y, 3, 5, 9, 6) || inside(x, y, 310, 235, 319, 239) ? kWhite : kBlack;
    }));
}

struct SpriteCase {
    const char *table;
    unsigned width, height;
    std::vector<std::pair<unsigned, unsigned>> at;
    std::vector<std::uint32_t> picture;  // by position, repeating
};

// Every picture file holds counting bytes from its own first value, so a test can tell which
// picture went where.
std::uint8_t first_byte_of(std::uint32_t picture) { return static_cast<std::uint8_t>(picture >> 8); }

TEST_F(SpriteTest, EveryPositionOfEveryTableDrawsItsPictureThere) {
    const SpriteCase cases[] = {
        {"firemen", 64, 32, {{32, 176}, {128, 176}, {224, 176}}, {FIREMEN}},
        {"crash", 64, 32, {{32, 208}, {128, 208}, {224, 208}}, {CRASH}},
        {"life", 16, 16, {{8, 8}, {24, 8}, {40, 8}}, {LIFE}},
        {"dummy",
         32,
         32,
         {{0, 64},
          {16, 96},
          {32, 128},
          {48, 160},
          {64, 128},
          {80, 96},
          {96, 64},
          {112, 96},
          {128, 128},
          {144, 160},
          {160, 128},
          {176, 96},
          {192, 64},
          {208, 96},
          {224, 128},
          {240, 160},
          {256, 128},
          {272, 96},
          {288, 64}},
         {DUMMY_0, DUMMY_90, DUMMY_180, DUMMY_270}},
    };
    for (const auto &c : cases) {
        for (std::uint32_t picture : c.picture)
            board.write_bytes(picture, bmp_file(118, counting_rows(c.width, c.height, first_byte_of(picture))));
        std::uint32_t table = board.symbol(c.table);
        EXPECT_EQ(board.read16(table + 4), c.at.size()) << c.table << ": num_plots";
        for (unsigned num = 0; num < c.at.size(); ++num) {
            auto [x, y] = c.at[num];
            std::uint32_t picture = c.picture[num % c.picture.size()];
            fill(0x00);
            board.call("sprite_plot", {table, num});
            EXPECT_TRUE(screen_is(counting_picture(x, y, c.width, c.height, first_byte_of(picture), kWhite)))
                << c.table << " position " << num << ": want the picture at " << hex32(picture) << " at (" << x << ", "
                << y << ")";
        }
    }
}

TEST_F(SpriteTest, ClearLeavesWhiteNotTheBackground) {
    board.write_bytes(LANDSCAPE, bmp_file(118, std::vector<std::uint8_t>(kBufferBytes, 0x00)));
    board.call("lcd_putWallpaper", {LANDSCAPE});
    board.call("sprite_clear", {board.symbol("dummy"), 18});
    EXPECT_TRUE(screen_is([](unsigned x, unsigned y) { return inside(x, y, 288, 64, 319, 95) ? kWhite : kBlack; }))
        << "dummy position 18 reaches the right edge, column 319";
}

}  // namespace
}  // namespace tarvo::test
