// Save-state files: what decides a run up to a moment, and a digest of where it led.
//
// A state holds the identity of the firmware image and assets, the moment it was taken at, the
// inputs from outside up to it (as input-script lines) and a digest of the whole machine there;
// loading runs the board again to that moment and compares digests, so it is exact by
// construction and small. The file is text:
//
//     tarvo-state 1
//     identity <16 hex digits>
//     time <picoseconds>
//     instruction <count>
//     inside <0 or 1>
//     digest <16 hex digits>
//     inputs
//     <input script lines>
//     end
//     check <16 hex digits>     a hash of every byte above it
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/outside_input.h"

namespace tarvo {

inline constexpr unsigned kStateFormatVersion = 1;
// A state holds a run's inputs as script lines; a file larger than this is refused unread.
inline constexpr std::uint64_t kMaxStateBytes = 64u << 20;
// No instruction takes less than a cycle of the fastest MCLK the PLL gives (263 x 8 MHz / 2,
// about 1.05 GHz), which bounds the count a moment's time can hold; the slack covers a block
// whose instructions are not yet on the clock.
inline constexpr Time kShortestInstruction = 500 * kPicosecond;
inline constexpr std::uint64_t kInstructionSlack = 1u << 16;

struct SavedState {
    std::uint64_t identity = 0;
    Moment at;
    std::uint64_t digest = 0;
    std::vector<TimedInput> inputs;
};

// Both throw LoadError naming the file: one that cannot be written; one that cannot be read, is
// not a regular file, is larger than kMaxStateBytes, is not a save state, has another format
// version or is damaged (a moment past the longest run, or a count its time cannot hold).
void write_state_file(const std::filesystem::path &file, const SavedState &state);
SavedState read_state_file(const std::filesystem::path &file);

}  // namespace tarvo
