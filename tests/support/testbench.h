// Test fixtures that load a firmware image into an emulated board.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "core/hex.h"
#include "replay/history.h"

namespace tarvo::test {

inline std::string firmware_path(const char *name) { return std::string(TARVO_FIRMWARE_DIR) + "/" + name; }

inline std::string hex32(std::uint32_t v) { return hex(v); }

// A board with its history: going back, save states, the inputs so far.
struct KeptBoard : Board {
    History history{*this};
};

// The game's image and its assets on `board`, reset.
inline void load_game(Board &board) {
    board.load_elf(firmware_path("game.elf"));
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.reset();
}

// A board running the test bench image, stopped at the entry of main (SVC, IRQ and FIQ masked).
// A test fails if the board warned about anything the firmware did, unless it expects that.
class TestbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.load_elf(firmware_path("testbench.elf"));
        board.boot();
    }
    void TearDown() override {
        if (warnings_expected_)
            return;
        for (const auto &warning : board.warnings())
            ADD_FAILURE() << "board warning: " << warning;
    }
    // The test provokes warnings on purpose and checks them itself.
    void expect_warnings() { warnings_expected_ = true; }
    KeptBoard board;

private:
    bool warnings_expected_ = false;
};

}  // namespace tarvo::test
