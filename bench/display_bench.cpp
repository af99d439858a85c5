// Instructions the display operations execute on the board, counted in the emulator: a number to
// watch when the drawing code changes, not a test.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "board.h"

using namespace tarvo;

namespace {

constexpr std::uint32_t kLandscape = 0x0c250000;  // where the game's pictures lie
constexpr std::uint32_t kDummy90 = 0x0c270400;
constexpr std::uint32_t kScratch = 0x0c300000;    // free RAM for the string
constexpr std::uint32_t kBmpHeader = 118;         // 16-colour BMP: 54-byte header and the palette

// A 4-bit BMP with pixel data at byte 118; the header's only field read is that offset.
std::vector<std::uint8_t> bmp(unsigned width, unsigned height) {
    std::vector<std::uint8_t> file(kBmpHeader + width * height / 2);
    file[0] = 'B';
    file[1] = 'M';
    file[10] = kBmpHeader;
    for (std::size_t k = kBmpHeader; k < file.size(); ++k)
        file[k] = static_cast<std::uint8_t>(k * 7);
    return file;
}

void count(Board &board, const char *what, const char *function, std::initializer_list<std::uint32_t> args) {
    std::uint64_t before = board.instructions();
    board.call(function, args);
    std::printf("%-36s %9llu instructions\n", what,
                static_cast<unsigned long long>(board.instructions() - before));
}

}  // namespace

int main() {
    Board board;
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/testbench.elf");
    board.boot();
    board.write_bytes(kLandscape, bmp(320, 240));
    board.write_bytes(kDummy90, bmp(32, 32));
    const std::string caption = "GAME OVER";
    std::vector<std::uint8_t> text(caption.begin(), caption.end());
    text.push_back(0);
    board.write_bytes(kScratch, text);

    count(board, "lcd_clear", "lcd_clear", {});
    count(board, "lcd_putWallpaper (320 x 240)", "lcd_putWallpaper", {kLandscape});
    count(board, "sprite_plot(&dummy, 9) (32 x 32)", "sprite_plot", {board.symbol("dummy"), 9});
    count(board, "lcd_puts_x2(\"GAME OVER\")", "lcd_puts_x2", {100, 104, 0xf, kScratch});
}
