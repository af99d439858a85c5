// Emulation speed, side by side with the fast-forward on and off: board seconds per host second
// of CPU time for the headless game (menu, play, end screen) and for a CPU-bound loop (alone and
// under a 10 kHz interrupt load), the share of instructions skipped, and the test suite's wall
// time at -j2 (`--no-suite` leaves that out). Numbers to watch, not a test.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/input_schedule.h"
#include "bench_run.h"
#include "board/board.h"
#include "devices/intc.h"

using namespace tarvo;
using bench::cpu_seconds;

namespace {

struct Measure {
    double board_seconds = 0, host_seconds = 0, instructions = 0, skipped = 0;
};

Measure measure(Board &board, const std::function<void()> &work) {
    Time start = board.now();
    std::uint64_t instructions = board.instructions(), skipped = board.skipped_instructions();
    double t0 = cpu_seconds();
    work();
    return {to_seconds(board.now() - start), cpu_seconds() - t0, double(board.instructions() - instructions),
            double(board.skipped_instructions() - skipped)};
}

void report(const char *what, const Measure &on, const Measure &off) {
    auto ratio = [](const Measure &m) { return m.board_seconds / m.host_seconds; };
    std::printf("%-36s %9.1f  %9.1f  %6.1f%%   (%.1f board-s)\n", what, ratio(on), ratio(off),
                100.0 * on.skipped / on.instructions, on.board_seconds);
}

// Menu, a game on the medium difficulty with the fireman moved now and then, and its end screen.
constexpr const char *kGameScript = R"(
bounce on
2000 press key2
2120 release key2
3000 press keyd
3100 release keyd
3500 press pb-left
3560 release pb-left
5000 press keyc
5100 release keyc
6000 press pb-right
6060 release pb-right
)";

Measure game(bool fast_forward) {
    Board board;
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.set_fast_forward(fast_forward);
    board.reset();
    schedule_input(board, parse_input_script(kGameScript, "bench"));
    return measure(board, [&] { board.run_for(60 * kSecond); });
}

// The test bench's counting loop: a counter in RAM stepped to a limit, as a busy computation is.
Measure count_loop(bool fast_forward, bool interrupts) {
    Board board;
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/testbench.elf");
    board.boot();
    board.set_fast_forward(fast_forward);
    board.device_write(0x01d80000, 0x38021);  // PLLCON: 64 MHz, as the firmware sets it
    std::function<void()> tick = [&] {
        board.intc().pulse(IrqSource::Timer0);
        board.scheduler().after(100 * kMicrosecond, tick);
    };
    if (interrupts) {
        board.write32(0x0c7fff54, board.symbol("tb_irq_record"));  // pISR_TIMER0
        board.call("tb_irq_open", {mask_of(IrqSource::Timer0)});
        board.scheduler().after(100 * kMicrosecond, tick);
    }
    return measure(board, [&] { board.call("tb_count_to", {20'000'000}, 600 * kSecond); });
}

void suite_time() {
    auto t0 = std::chrono::steady_clock::now();
    std::string command = std::string("cd '") + TARVO_BUILD_DIR + "' && ctest -j2 >/dev/null 2>&1";
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("test suite at -j2: %.1f s wall time%s\n", seconds, status == 0 ? "" : " (some tests failed)");
}

}  // namespace

int main(int argc, char **argv) {
    bool suite = !(argc > 1 && std::strcmp(argv[1], "--no-suite") == 0);
    std::printf("%-36s %9s  %9s  %7s\n", "board-s per host-s (CPU time)", "fast-fwd", "no ff", "skipped");
    report("headless game, 60 s:", game(true), game(false));
    report("CPU-bound loop:", count_loop(true, false), count_loop(false, false));
    report("same loop, 10 kHz interrupts:", count_loop(true, true), count_loop(false, true));
    if (suite)
        suite_time();
}
