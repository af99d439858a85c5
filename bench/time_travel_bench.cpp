// The cost of going back and of loading a state at one minute of board time: the board runs the
// game for a minute (a menu choice, keys and buttons on the way), then steps back one instruction,
// continues back to the last breakpoint hit, saves a state and loads it. Wall times, printed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board.h"
#include "core/input_script.h"
#include "frontends/input_schedule.h"

using namespace tarvo;

namespace {

constexpr const char *kScript =
    "2000 press key2\n2120 release key2\n3000 press keyd\n3120 release keyd\n"
    "5000 press pb-left\n5080 release pb-left\n9000 press keyd\n9120 release keyd\n";

template <typename Work>
double seconds(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    Board board;
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.reset();
    schedule_input(board, parse_input_script(kScript, "bench"));
    double forward = seconds([&] { board.run_for(60 * kSecond); });
    std::printf("a minute of board time forward:      %.3f s\n", forward);
    std::printf("one step back at one minute:         %.3f s\n", seconds([&] { board.reverse_step(); }));
    board.set_breakpoint(board.symbol("isr_tick"), true);
    std::printf("reverse continue to the last tick:   %.3f s\n", seconds([&] { board.reverse_continue(); }));
    board.set_breakpoint(board.symbol("isr_tick"), false);
    auto file = std::filesystem::temp_directory_path() / "tarvo-bench.state";
    std::printf("save state at one minute:            %.3f s\n", seconds([&] { board.save_state(file); }));
    std::printf("load state at one minute:            %.3f s\n", seconds([&] { board.load_state(file); }));
    std::filesystem::remove(file);
}
