// The board the debugger's fuzz targets serve: one for all inputs, the test bench image loaded.
#pragma once

#include <string>

#include "board/board.h"
#include "replay/history.h"

inline tarvo::Board &testbench_board() {
    static tarvo::Board *board = [] {
        auto *made = new tarvo::Board;
        made->load_elf(std::string(TARVO_FIRMWARE_DIR) + "/testbench.elf");
        return made;
    }();
    return *board;
}

// Its history: save states, going back.
inline tarvo::History &testbench_history() {
    static tarvo::History *history = new tarvo::History(testbench_board());
    return *history;
}
