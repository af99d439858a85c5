// Runs a loop image four ways and says where they part: with the fast-forward, without it
// (compared with the first at eight slices of the run and at the save: time, instruction count,
// registers of every mode, RAM and console), loaded from the state the first saved part-way and
// run on from there, and loaded from the state that resumed run saved later. Each run also stops
// once at a moment of its own. At the end all four must agree on the console, how the run ended
// and the board's state digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loop_image.h"

namespace tarvo::loops {

struct Comparison {
    std::optional<std::string> difference;  // the first, in words; nothing when the runs agree
    std::uint64_t instructions = 0;         // of the whole run
    std::uint64_t skipped = 0;              // of those, the ones the fast-forward credited
};
Comparison compare_runs(const LoopImage &image);

}  // namespace tarvo::loops
