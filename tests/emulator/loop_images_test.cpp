// Random loop images (see fuzz/loop_image.h), a fixed set of them: each runs the same with and
// without the fast-forward and resumed from states saved part-way, and the set as a whole gives
// the fast-forward loops to skip.
//
// Environment, for longer runs by hand:
//   TARVO_LOOP_IMAGES_COUNT  images made (default 32)
//   TARVO_LOOP_IMAGES_SEED   the first image's seed (default 1); a failure names its seed
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "loop_image.h"
#include "loop_runs.h"

namespace tarvo::loops {
namespace {

unsigned environment(const char *name, unsigned fallback) {
    const char *text = std::getenv(name);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : fallback;
}

std::vector<std::uint8_t> random_bytes(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(600);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(LoopImages, RunTheSameEveryWay) {
    const unsigned images = environment("TARVO_LOOP_IMAGES_COUNT", 32),
                   first = environment("TARVO_LOOP_IMAGES_SEED", 1);
    unsigned skipping = 0;
    for (unsigned seed = first; seed < first + images; ++seed) {
        LoopImage image = make_loop_image(random_bytes(seed));
        Comparison runs = compare_runs(image);
        EXPECT_FALSE(runs.difference) << "image " << seed << ": " << image.description << "\n  "
                                      << runs.difference.value_or("");
        skipping += runs.skipped > runs.instructions / 10;
    }
    EXPECT_GE(skipping, images / 4) << "images in which the fast-forward credited a tenth of the run or more";
}

}  // namespace
}  // namespace tarvo::loops
