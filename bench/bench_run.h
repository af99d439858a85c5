// What the benchmarks share: the host CPU time a measurement takes, a CPU kernel run on the
// board from its entry point to its exit, and the game's scripted play.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "board/board.h"

namespace tarvo::bench {

// This process's CPU time so far, user and system, in seconds.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct KernelRun {
    double seconds;              // host CPU time from the entry point to the exit
    std::uint64_t instructions;  // guest instructions in that time
    Time board_time;             // board time in that time
};

// The kernel image `elf` for `passes` passes, with the fast-forward off so that every
// instruction counted is one executed. Throws if it does not reach its exit with status 0.
inline KernelRun run_kernel(const std::string &elf, std::uint32_t passes, TimingMode timing) {
    constexpr Time kKernelTimeout = 100'000 * kSecond;
    Board board;
    board.set_timing(timing);
    board.load_elf(elf);
    board.write32(board.symbol("iterations"), passes);
    board.set_semihosting(true);
    board.set_fast_forward(false);
    board.boot();
    std::uint64_t first = board.instructions();
    Time start = board.now();
    double t0 = cpu_seconds();
    board.run_until([&] { return board.firmware_exit().has_value(); }, kKernelTimeout);
    double seconds = cpu_seconds() - t0;
    if (!board.firmware_exit() || board.firmware_exit()->value != 0)
        throw std::runtime_error(elf + ": the kernel did not reach its exit on the board");
    return {seconds, board.instructions() - first, board.now() - start};
}

// The menu's medium difficulty, then the fireman moved one way and the other every 1.5 s.
inline std::string game_script() {
    std::string script = "2000 press key2\n2100 release key2\n";
    for (int at = 4000, step = 0; at < 60000; at += 1500, ++step) {
        const char *key = step % 4 < 2 ? "keyd" : "keyc";
        script += std::to_string(at) + " press " + key + "\n" + std::to_string(at + 100) + " release " + key + "\n";
    }
    return script;
}

}  // namespace tarvo::bench
