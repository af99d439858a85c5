// Random loop images (see fuzz/loop_image.h), a fixed set of them: each runs the same with and
// without the fast-forward and resumed from a state saved part-way, and the set as a whole gives
// the fast-forward loops to skip.
#include <gtest/gtest.h>

#include <random>

#include "loop_image.h"
#include "loop_runs.h"

namespace tarvo::loops {
namespace {

constexpr unsigned kImages = 40;

std::vector<std::uint8_t> random_bytes(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(600);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(LoopImages, RunTheSameEveryWay) {
    unsigned skipping = 0;
    for (unsigned seed = 1; seed <= kImages; ++seed) {
        LoopImage image = make_loop_image(random_bytes(seed));
        Comparison runs = compare_runs(image);
        EXPECT_FALSE(runs.difference) << "image " << seed << ": " << image.description << "\n  "
                                      << runs.difference.value_or("");
        skipping += runs.skipped > runs.instructions / 10;
    }
    EXPECT_GT(skipping, kImages / 4) << "images in which the fast-forward credited a tenth of the run or more";
}

}  // namespace
}  // namespace tarvo::loops
