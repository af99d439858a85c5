// Just enough of the ARM instruction set to tell what a loop can change: whether an instruction
// only reads memory and writes registers, and the shape of a countdown on a word in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarvo {

// An ARM-state instruction whose only effects are on r0..r14 and the condition flags: data
// processing and multiplies not writing the PC, MRS, loads (single, half-word, multiple) not
// loading the PC, and branches. Stores, swaps, MSR, SWI, coprocessor and undefined
// instructions, BX and anything that writes the PC another way are not.
bool register_only(std::uint32_t insn);

// The countdown a calibrated delay runs, one pass per block:
//     ldr rX, [rB, #o]; sub rX, rX, #1; str rX, [rB, #o]; ldr rX, [rB, #o]; cmp rX, #0; bne <start>
// with rX != rB, all unconditional but the branch, which goes back to the first instruction.
struct Countdown {
    unsigned counter;        // rX: holds the count after each pass
    unsigned base;           // rB
    std::uint32_t offset;    // o
};
std::optional<Countdown> match_countdown(std::span<const std::uint32_t> block, std::uint32_t block_address);

}  // namespace tarvo
