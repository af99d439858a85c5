// The CPU's speed side by side with QEMU's, and the game's speed: numbers to watch, not a test.
//
// Each kernel (bench/kernels/) is one ELF image, run as it is on this board and on
// qemu-system-arm (versatilepb, whose RAM covers the image's address): the same instructions,
// counted on the board. MIPS are guest instructions per second of host CPU time, QEMU's taken
// from the child's rusage. Each engine runs a kernel at a small and a large pass count and the
// difference is timed, which cancels QEMU's start-up and both engines' first translation.
// Then the headless game: board seconds per host CPU second with the fast-forward on and off,
// the cost of a debugger's write watchpoint on a global the game writes all the time, and the
// cost of the profiler and of the line coverage. The kernels and the game run under the board's
// timing and again under the fixed timing: what the timing model costs, in guest instructions
// per host second.
//
//   cpu_bench [--quick]   --quick: short runs, for a smoke run
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/input_schedule.h"
#include "bench_run.h"
#include "board/board.h"
#include "formats/input_script.h"
#include "instruments/coverage.h"
#include "instruments/profiler.h"

using namespace tarvo;
using bench::cpu_seconds;
using bench::game_script;
using bench::run_kernel;

namespace {

struct Kernel {
    const char *file;  // NAME.elf in the kernels' folder
    const char *what;
};

constexpr Kernel kKernels[] = {
    {"alu", "ALU (data processing)"},      {"loads", "loads (LDR)"},
    {"stores", "stores (8 STR of 10)"},    {"mix", "load/store/ALU mix"},
    {"memcpy", "memcpy 256 B (LDM/STM)"},  {"memset", "memset 256 B (STM)"},
    {"count", "counting loop (subs/bne)"},
};

// A kernel longer than this on QEMU, in wall time, has gone wrong (it ends in well under a minute).
constexpr auto kQemuDeadline = std::chrono::seconds(120);

std::string kernel_path(const Kernel &kernel) { return std::string(CPU_BENCH_KERNEL_DIR "/") + kernel.file + ".elf"; }

// User and system time together: what the run cost the host, whatever else the machine runs.
double seconds_of(const rusage &usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- One run of a kernel -------------------------------------------------------------------

bool qemu_installed() { return std::system("command -v qemu-system-arm >/dev/null 2>&1") == 0; }

std::vector<std::string> qemu_arguments(const std::string &elf, std::uint32_t count_address, std::uint32_t passes) {
    char loader[96];
    std::snprintf(loader, sizeof loader, "loader,addr=0x%08x,data=%u,data-len=4", count_address, passes);
    // No -icount: QEMU runs at its own pace by default. The audio backend is "none" so that the
    // machine's sound chip neither looks for a sound card nor complains.
    return {"qemu-system-arm",
            "-M",
            "versatilepb",
            "-m",
            "256M",
            "-nographic",
            "-monitor",
            "none",
            "-serial",
            "null",
            "-semihosting-config",
            "enable=on,target=native",
            "-audiodev",
            "none,id=none",
            "-global",
            "pl041.audiodev=none",
            "-kernel",
            elf,
            "-device",
            loader};
}

void exec_quietly(const std::vector<std::string> &arguments) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The kernel on QEMU, start-up included: the child's CPU time. Throws if QEMU does not exit
// with status 0, which it gives only for the kernel's own semihosting exit.
double run_on_qemu(const std::string &elf, std::uint32_t count_address, std::uint32_t passes) {
    std::vector<std::string> arguments = qemu_arguments(elf, count_address, passes);
    pid_t child = fork();
    if (child == 0)
        exec_quietly(arguments);
    if (child < 0)
        throw std::runtime_error("cannot start qemu-system-arm");
    int status = 0;
    rusage usage{};
    auto deadline = std::chrono::steady_clock::now() + kQemuDeadline;
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            throw std::runtime_error(elf + ": QEMU did not finish the kernel in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const auto &argument : arguments)
            command += argument + " ";
        throw std::runtime_error("QEMU did not end the kernel with its exit (status " + std::to_string(status) +
                                 "): " + command);
    }
    return seconds_of(usage);
}

// ---- Rates ---------------------------------------------------------------------------------

// Host CPU seconds to run a kernel at a pass count, start-up included.
using Timed = std::function<double(std::uint32_t passes)>;

struct Span {
    double passes = 0, seconds = 0;  // between the small and the large run
};

// The least of a few runs: the machine is shared, and a run only ever gets slower for it.
double least_of_runs(const Timed &timed, std::uint32_t passes) {
    constexpr int kRuns = 3;
    double least = timed(passes);
    for (int run = 1; run < kRuns; ++run)
        least = std::min(least, timed(passes));
    return least;
}

// Finds a count whose run takes `target` seconds more than a small count's, then times both
// again: that difference is the loop alone.
Span time_loop(const Timed &timed, double target) {
    constexpr std::uint32_t kSmall = 1000;
    double base = timed(kSmall);
    double passes = 16 * kSmall;
    for (;;) {
        double extra = timed(std::uint32_t(passes)) - base;
        if (extra >= target || passes >= 4e9)
            break;
        // Aim past the target by a fifth; grow at least 2-fold so that noise cannot stall it.
        double grow = extra > 0 ? 1.2 * target / extra : 64;
        passes = std::min(4e9, passes * std::clamp(grow, 2.0, 64.0));
    }
    return {passes - kSmall, least_of_runs(timed, std::uint32_t(passes)) - least_of_runs(timed, kSmall)};
}

struct KernelRates {
    std::uint64_t per_pass = 0;  // guest instructions a pass
    double ours = 0;
    double fixed = 0;  // MIPS under the fixed timing
    std::optional<double> qemu;
};

KernelRates measure_kernel(const Kernel &kernel, bool with_qemu, double target) {
    std::string elf = kernel_path(kernel);
    KernelRates rates;
    // One more pass adds exactly one pass's instructions: the stream QEMU runs too.
    rates.per_pass =
        run_kernel(elf, 2, TimingMode::Board).instructions - run_kernel(elf, 1, TimingMode::Board).instructions;
    Span ours =
        time_loop([&](std::uint32_t passes) { return run_kernel(elf, passes, TimingMode::Board).seconds; }, target);
    rates.ours = ours.passes * double(rates.per_pass) / ours.seconds / 1e6;
    Span fixed =
        time_loop([&](std::uint32_t passes) { return run_kernel(elf, passes, TimingMode::Fixed).seconds; }, target);
    rates.fixed = fixed.passes * double(rates.per_pass) / fixed.seconds / 1e6;
    if (with_qemu) {
        Board board;
        board.load_elf(elf);
        std::uint32_t count_address = board.symbol("iterations");
        Span qemu = time_loop([&](std::uint32_t passes) { return run_on_qemu(elf, count_address, passes); }, target);
        rates.qemu = qemu.passes * double(rates.per_pass) / qemu.seconds / 1e6;
    }
    return rates;
}

void kernel_table(double target) {
    bool with_qemu = qemu_installed();
    std::printf("%-28s %9s %11s %11s %11s %10s\n", "kernel (host CPU time)", "instr/pass", "ours MIPS", "fixed MIPS",
                "QEMU MIPS", "ours/QEMU");
    for (const Kernel &kernel : kKernels) {
        KernelRates rates = measure_kernel(kernel, with_qemu, target);
        std::printf("%-28s %9llu %11.1f %11.1f", kernel.what, static_cast<unsigned long long>(rates.per_pass),
                    rates.ours, rates.fixed);
        if (rates.qemu)
            std::printf(" %11.1f %9.3fx\n", *rates.qemu, rates.ours / *rates.qemu);
        else
            std::printf(" %11s %10s\n", "-", "-");
        std::fflush(stdout);
    }
    if (!with_qemu)
        std::printf("qemu-system-arm: not installed\n");
}

// ---- The game ------------------------------------------------------------------------------

std::unique_ptr<Board> game_board(bool fast_forward, TimingMode timing = TimingMode::Board) {
    auto board = std::make_unique<Board>();
    board->set_timing(timing);
    board->load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
    board->load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board->set_fast_forward(fast_forward);
    board->reset();
    schedule_input(*board, parse_input_script(game_script(), "cpu_bench"));
    return board;
}

struct Played {
    double board_seconds = 0, host_seconds = 0, instructions = 0;
    unsigned watch_stops = 0;
    double speed() const { return board_seconds / host_seconds; }
    double mips() const { return instructions / host_seconds / 1e6; }
};

// Runs the board for `duration`. At a watchpoint stop it goes on as a debugger does: one step
// over the instruction that stopped it, then a continue.
Played play(Board &board, Time duration) {
    Time start = board.now(), end = start + duration;
    std::uint64_t first = board.instructions();
    Played played;
    double host_start = cpu_seconds();
    while (board.now() < end) {
        Stop stop = board.run_for(end - board.now());
        if (stop == Stop::Watchpoint) {
            ++played.watch_stops;
            board.step();
        } else if (stop != Stop::TimeUp)
            throw std::runtime_error("the game stopped before its time was up");
    }
    played.host_seconds = cpu_seconds() - host_start;
    played.board_seconds = to_seconds(board.now() - start);
    played.instructions = double(board.instructions() - first);
    return played;
}

void game_row(const char *what, const Played &played) {
    std::printf("%-44s %8.1f %8.2f %10.1fx %8.1f\n", what, played.board_seconds, played.host_seconds, played.speed(),
                played.mips());
}

void game_table(bool quick) {
    Time game_time = (quick ? 3 : 30) * kSecond, watched_time = (quick ? 1 : 10) * kSecond;
    std::printf("\n%-44s %8s %8s %11s %8s\n", "the game, headless (host CPU time)", "board-s", "host-s", "x real time",
                "MIPS");
    game_row("menu and game, fast-forward on (default)", play(*game_board(true), game_time));
    game_row("menu and game, fast-forward off", play(*game_board(false), game_time));
    game_row("menu and game, fixed timing, fast-forward on", play(*game_board(true, TimingMode::Fixed), game_time));
    game_row("menu and game, fixed timing, fast-forward off", play(*game_board(false, TimingMode::Fixed), game_time));
    // The instruments attached, which run the core one instruction at a time.
    {
        auto board = game_board(true);
        Profiler profiler(board->image(), board->cpu(), board->scheduler());
        board->add_observer(profiler);
        game_row("menu and game, profiled", play(*board, game_time));
    }
    {
        auto board = game_board(true);
        Coverage coverage(board->image());
        board->add_observer(coverage);
        game_row("menu and game, line coverage", play(*board, game_time));
    }

    // The same stretch of play, past the menu, with and without the watchpoint; the plain run
    // also without the fast-forward, which tells the fast-forward's share of the cost apart.
    Time play_from = 2500 * kMillisecond;
    auto plain_board = game_board(true), unskipped_board = game_board(false), watched_board = game_board(true);
    for (Board *board : {plain_board.get(), unskipped_board.get(), watched_board.get()})
        play(*board, play_from);
    watched_board->add_watchpoint(WatchKind::Write, watched_board->symbol("fifo"), 4);
    Played plain = play(*plain_board, watched_time), unskipped = play(*unskipped_board, watched_time),
           watched = play(*watched_board, watched_time);
    game_row("game, plain", plain);
    game_row("game, plain, fast-forward off", unskipped);
    char what[64];
    std::snprintf(what, sizeof what, "game, write watchpoint on fifo (%u stops)", watched.watch_stops);
    game_row(what, watched);
    std::printf("watchpoint run / plain run, host CPU time: %.2fx (%.2fx the plain run without fast-forward)\n",
                watched.host_seconds / plain.host_seconds, watched.host_seconds / unskipped.host_seconds);
}

}  // namespace

int main(int argc, char **argv) {
    bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: cpu_bench [--quick]\n");
        return 2;
    }
    try {
        kernel_table(quick ? 0.03 : 0.4);
        game_table(quick);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cpu_bench: %s\n", e.what());
        return 1;
    }
}
