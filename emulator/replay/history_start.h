// Where the board's history begins: the board as it stood at its last reset, and at the first
// instruction after it (memory, the CPU, the clock), so that it can run again from there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board.h"
#include "cpu/cpu.h"

namespace tarvo {

struct Board::HistoryStart {
    // At the reset: what the user holds (the contacts survive a reset) and the bounce setting.
    std::array<bool, kInputCount> held{};
    bool bounce = false;
    // At the first run after it.
    bool taken = false;
    std::vector<std::uint8_t> rom, ram, sram;
    CoreState cpu;
    Executor::TimingState timing;
    Scheduler::Position clock{};
    std::uint64_t instructions = 0, skipped = 0;
    std::size_t console = 0;
};

}  // namespace tarvo
