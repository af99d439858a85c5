// Comparing the panel with a small golden picture kept in tests/golden, pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/board.h"
#include "devices/panel.h"
#include "formats/png.h"

namespace tarvo::test {

inline std::filesystem::path golden_path(const std::string &name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "golden" / name;
}

// On a difference the first few pixels are reported and the panel's picture is left in the
// temporary directory to be looked at (and copied over the golden one if it is right).
inline void expect_panel_matches_golden(Board &board, const std::string &name) {
    auto golden = golden_path(name);
    auto shot = std::filesystem::temp_directory_path() / ("tarvo_" + name);
    ASSERT_TRUE(board.panel().write_png(shot));
    auto got = read_grey_png(shot);
    auto want = read_grey_png(golden);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(want.has_value()) << "no golden picture " << golden << "; look at " << shot
                                  << " and copy it there if it is right";
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    unsigned wrong = 0;
    for (unsigned y = 0; y < got->height; ++y)
        for (unsigned x = 0; x < got->width; ++x)
            if (got->at(x, y) != want->at(x, y) && wrong++ < 6)
                ADD_FAILURE() << name << ": (" << x << ", " << y << ") is " << unsigned{got->at(x, y)} << ", golden "
                              << unsigned{want->at(x, y)} << "; the picture is in " << shot;
    ASSERT_EQ(wrong, 0u) << wrong << " pixels differ from " << golden;
    std::filesystem::remove(shot);
}

}  // namespace tarvo::test
