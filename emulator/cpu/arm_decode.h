// Just enough of the ARM instruction set to tell what a loop can change: whether an instruction
// only reads memory and writes registers, and the shape of a software delay's counter loop.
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

// A software delay's counter loop, one pass per block:
//     ldr rX, [rB, #o]; add|sub rX, rX, #1; str rX, [rB, #o]; ldr rX, [rB, #o];
//     cmp rX, #imm | cmp rX, rL; b<cond> <start>
// with rX, rB (and rL) distinct and not the PC, all unconditional but the branch back to the
// first instruction, which is NE, CC (unsigned lower) or CS (unsigned higher or same).
struct CounterLoop {
    enum class Until { Equal, AtLeast, Below };  // the branch falls through when ...
    unsigned counter;                            // rX: the count after each pass
    unsigned base;                               // rB
    std::uint32_t offset;                        // o
    std::int32_t step;                           // +1 or -1
    std::optional<unsigned> limit_register;
    std::uint32_t limit_value;  // the immediate, when there is no limit register
    Until until;
};
std::optional<CounterLoop> match_counter_loop(std::span<const std::uint32_t> block);

// The flags CMP a, b leaves (N, Z, C, V in bits 31..28).
std::uint32_t compare_flags(std::uint32_t a, std::uint32_t b);

}  // namespace tarvo
