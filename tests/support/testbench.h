// Test fixtures that load a firmware image into an emulated board.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board.h"

namespace tarvo::test {

inline std::string firmware_path(const char *name) { return std::string(TARVO_FIRMWARE_DIR) + "/" + name; }

inline std::string hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// A board running the test bench image, stopped at the entry of main (SVC, IRQ and FIQ masked).
class TestbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.load_elf(firmware_path("testbench.elf"));
        board.boot();
    }
    Board board;
};

}  // namespace tarvo::test
