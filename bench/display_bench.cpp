// Instructions the display operations execute on the board, counted in the emulator, and the
// board time they take at the game's 64 MHz under the board's timing and the fixed one: numbers
// to watch when the drawing code changes, not a test.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "game_assets.h"

using namespace tarvo;

namespace {

constexpr std::uint32_t kLandscape = game_assets::LANDSCAPE, kDummy90 = game_assets::DUMMY_90;
constexpr std::uint32_t kScratch = 0x0c300000;  // free RAM for the string
constexpr std::uint32_t kBmpHeader = 118;       // 16-colour BMP: 54-byte header and the palette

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

// The pictures and the string the operations draw.
void prepare(Board &board) {
    board.write_bytes(kLandscape, bmp(320, 240));
    board.write_bytes(kDummy90, bmp(32, 32));
    const std::string caption = "GAME OVER";
    std::vector<std::uint8_t> text(caption.begin(), caption.end());
    text.push_back(0);
    board.write_bytes(kScratch, text);
}

struct Cost {
    std::uint64_t instructions;
    double ms;
};

Cost cost_of(Board &board, const char *function, std::initializer_list<std::uint32_t> args) {
    std::uint64_t before = board.instructions();
    Time start = board.now();
    board.call(function, args);
    return {board.instructions() - before, to_ms(board.now() - start)};
}

struct Operation {
    const char *what, *function;
    std::initializer_list<std::uint32_t> args;
};

std::unique_ptr<Board> testbench(TimingMode timing) {
    auto board = std::make_unique<Board>();
    board->set_timing(timing);
    board->load_elf(std::string(TARVO_FIRMWARE_DIR) + "/testbench.elf");
    board->boot();
    board->device_write(0x01d80000, 0x38021);  // PLLCON: 64 MHz, as the game runs
    return board;
}

}  // namespace

int main() {
    auto board_timed = testbench(TimingMode::Board), fixed = testbench(TimingMode::Fixed);
    for (Board *board : {board_timed.get(), fixed.get()})
        prepare(*board);
    const Operation operations[] = {
        {"lcd_clear", "lcd_clear", {}},
        {"lcd_putWallpaper (320 x 240)", "lcd_putWallpaper", {kLandscape}},
        {"sprite_plot(&dummy, 9) (32 x 32)", "sprite_plot", {board_timed->symbol("dummy"), 9}},
        {"lcd_puts_x2(\"GAME OVER\")", "lcd_puts_x2", {100, 104, 0xf, kScratch}},
    };
    std::printf("%-36s %12s %10s %10s\n", "operation", "instructions", "board ms", "fixed ms");
    for (const Operation &o : operations) {
        Cost timed = cost_of(*board_timed, o.function, o.args), plain = cost_of(*fixed, o.function, o.args);
        std::printf("%-36s %12llu %10.3f %10.3f\n", o.what, static_cast<unsigned long long>(timed.instructions),
                    timed.ms, plain.ms);
    }
}
