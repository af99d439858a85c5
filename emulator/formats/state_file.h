// Save-state files: the whole machine at a moment, what led there, and a digest of it.
//
// A state holds the identity of the firmware image and assets, the moment it was taken at, the
// inputs from outside up to it (as input-script lines: for replay and bug reports), a digest of
// the whole machine there and the machine itself; loading restores the machine and compares
// digests, so it costs the same at any moment. The file is text up to the machine's bytes:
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
//     machine <count>
//     <count bytes: the board's state (core/state_io.h), its console and memory>
//     check <16 hex digits>     a hash of every byte above it
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/outside_input.h"

namespace tarvo {

inline constexpr unsigned kStateFormatVersion = 2;
// A state holds the board's memory (10 MB, less its pages of zeros) and a run's inputs as script
// lines; a file larger than this is refused unread.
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
    std::vector<std::uint8_t> machine;
};

// Both throw LoadError naming the file: one that cannot be written; one that cannot be read, is
// not a regular file, is larger than kMaxStateBytes, is not a save state, has another format
// version or is damaged (a moment past the longest run, a count its time cannot hold, or a
// machine cut short). What the machine's bytes hold is the board's to check.
void write_state_file(const std::filesystem::path &file, const SavedState &state);
SavedState read_state_file(const std::filesystem::path &file);

}  // namespace tarvo
