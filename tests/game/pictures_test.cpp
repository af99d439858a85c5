// The pictures the tools made, where the load map put them, against what the firmware draws:
// every plot of every sprite table shows a 4-bit picture of the table's size, and the wallpaper
// covers the panel.
#include "devices/panel.h"
#include "game_assets.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

struct BmpShape {
    std::uint32_t width, height, bits;
    bool operator==(const BmpShape &) const = default;
};

std::ostream &operator<<(std::ostream &out, const BmpShape &s) {
    return out << s.width << " x " << s.height << ", " << s.bits << " bits a pixel";
}

// The BMP header's width, height and bits a pixel.
BmpShape bmp_shape(Board &board, std::uint32_t picture) {
    auto field = [&](std::uint32_t offset, std::size_t bytes) {
        std::uint32_t value = 0;
        std::vector<std::uint8_t> b = board.read_bytes(picture + offset, bytes);
        for (std::size_t k = bytes; k-- > 0;)
            value = value << 8 | b[k];
        return value;
    };
    return {field(18, 4), field(22, 4), field(28, 2)};
}

TEST(GamePictures, EveryPictureHasTheSizeTheFirmwareDrawsItAt) {
    Board board;
    load_game(board);
    for (const char *table : {"firemen", "crash", "life", "dummy"}) {
        const std::uint32_t at = board.symbol(table);  // sprite_t: width, height, num_plots, plots
        const BmpShape want{board.read16(at), board.read16(at + 2), 4};
        for (std::uint32_t k = 0; k < board.read16(at + 4); ++k) {
            const std::uint32_t picture = board.read32(at + 8 + 8 * k + 4);
            EXPECT_EQ(bmp_shape(board, picture), want)
                << table << " plot " << k << ", the picture at " << hex32(picture);
        }
    }
    EXPECT_EQ(bmp_shape(board, game_assets::LANDSCAPE), (BmpShape{Panel::kWidth, Panel::kHeight, 4}))
        << "the wallpaper";
}

}  // namespace
}  // namespace tarvo::test
