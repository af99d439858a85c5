// What the board timing costs in emulation speed: each CPU kernel (bench/kernels/) and the
// headless game, fast-forward on and off, under `--timing board` and `--timing fixed`, and the
// board's speed as a share of the fixed one's. Numbers to watch, not a test.
//
// The two timings run in turns, several rounds, and each keeps its best round: on a shared
// machine a run only ever gets slower, and runs made close together see the same load. Kernels
// report guest MIPS (host CPU time, the fast-forward off); the game reports MIPS and board
// seconds per host second (the fast-forward credits whole loops, so with it on the real-time
// factor is the figure that counts), and the instructions each timing ran (not credited).
//
//   timing_cost_bench [--rounds N] [--game-seconds S] [--quick] [--only RUN] [--timing board|fixed]
//   --only: one kernel (by its file name) or `game`; --timing: that timing alone (for a profiler)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/input_schedule.h"
#include "bench_run.h"
#include "board/board.h"
#include "formats/input_script.h"

using namespace tarvo;
using bench::cpu_seconds;
using bench::game_script;

namespace {

constexpr const char *kKernels[] = {"alu", "loads", "stores", "mix", "memcpy", "memset", "count"};

struct Rate {
    double mips = 0, real_time = 0;  // guest MIPS; board seconds per host second
    double run = 0;                  // millions of instructions run (not credited by the fast-forward)
};

// The kernel from its entry to its exit, fast-forward off, `passes` passes.
Rate kernel_rate(const char *name, std::uint32_t passes, TimingMode timing) {
    std::string elf = std::string(CPU_BENCH_KERNEL_DIR "/") + name + ".elf";
    bench::KernelRun run = bench::run_kernel(elf, passes, timing);
    return {double(run.instructions) / run.seconds / 1e6, to_seconds(run.board_time) / run.seconds};
}

Rate run_game(double seconds, bool fast_forward, TimingMode timing) {
    Board board;
    board.set_timing(timing);
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.set_fast_forward(fast_forward);
    board.reset();
    schedule_input(board, parse_input_script(game_script(), "timing_cost_bench"));
    Time duration = static_cast<Time>(seconds * double(kSecond));
    double t0 = cpu_seconds();
    if (board.run_for(duration) != Stop::TimeUp)
        throw std::runtime_error("the game stopped before its time was up");
    double host = cpu_seconds() - t0;
    return {double(board.instructions()) / host / 1e6, seconds / host,
            double(board.instructions() - board.skipped_instructions()) / 1e6};
}

std::optional<TimingMode> only_timing;

// Board and fixed in turns, `rounds` times; the best of each.
void compare(const char *what, int rounds, const std::function<Rate(TimingMode)> &run) {
    Rate board, fixed;
    for (int round = 0; round < rounds; ++round) {
        Rate b = only_timing != TimingMode::Fixed ? run(TimingMode::Board) : Rate{1, 1, 0};
        Rate f = only_timing != TimingMode::Board ? run(TimingMode::Fixed) : Rate{1, 1, 0};
        board = {std::max(board.mips, b.mips), std::max(board.real_time, b.real_time), b.run};
        fixed = {std::max(fixed.mips, f.mips), std::max(fixed.real_time, f.real_time), f.run};
    }
    std::printf("%-26s %9.1f %9.1f %6.1f%% %10.1fx %9.1fx %6.1f%%", what, board.mips, fixed.mips,
                100 * board.mips / fixed.mips, board.real_time, fixed.real_time,
                100 * board.real_time / fixed.real_time);
    if (board.run + fixed.run > 0)
        std::printf("   %.0fM / %.0fM run", board.run, fixed.run);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    double game_seconds = 20;
    std::uint32_t passes = 2'000'000;
    std::string only;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--rounds") == 0 && k + 1 < argc) {
            rounds = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "--game-seconds") == 0 && k + 1 < argc) {
            game_seconds = std::atof(argv[++k]);
        } else if (std::strcmp(argv[k], "--only") == 0 && k + 1 < argc) {
            only = argv[++k];
        } else if (std::strcmp(argv[k], "--timing") == 0 && k + 1 < argc) {
            only_timing = std::strcmp(argv[++k], "fixed") == 0 ? TimingMode::Fixed : TimingMode::Board;
        } else if (std::strcmp(argv[k], "--quick") == 0) {
            rounds = 1, game_seconds = 3, passes = 100'000;
        } else {
            std::fprintf(stderr, "usage: timing_cost_bench [--rounds N] [--game-seconds S] [--quick] [--only RUN] "
                                 "[--timing board|fixed]\n");
            return 2;
        }
    }
    try {
        std::printf("%-26s %9s %9s %7s %11s %10s %7s\n", "", "board", "fixed", "", "board", "fixed", "");
        std::printf("%-26s %9s %9s %7s %11s %10s %7s\n", "run (host CPU time)", "MIPS", "MIPS", "share", "x real",
                    "x real", "share");
        for (const char *kernel : kKernels)
            if (only.empty() || only == kernel)
                compare(kernel, rounds, [&](TimingMode mode) { return kernel_rate(kernel, passes, mode); });
        if (!only.empty() && only != "game")
            return 0;
        compare("game, fast-forward off", rounds, [&](TimingMode mode) { return run_game(game_seconds, false, mode); });
        // A tenth of the host time of the run without: more rounds for the same confidence.
        compare("game, fast-forward on", 4 * rounds,
                [&](TimingMode mode) { return run_game(game_seconds, true, mode); });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "timing_cost_bench: %s\n", e.what());
        return 1;
    }
}
