// The memory an ARM instruction reads or writes, from its encoding and the registers it runs
// with. The engine tells where an access went but only which translated block made it; this
// finds the instruction in the block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvo {

using CoreRegisters = std::array<std::uint32_t, 16>;

struct MemoryAccess {
    std::uint32_t begin;  // the lowest byte
    std::uint32_t bytes;
    bool reads, writes;
    bool multiple = false;  // LDM or STM: the bus sees it a word at a time
};

// Whether an instruction with condition field `cond` runs under the flags of `cpsr`.
bool condition_passes(unsigned cond, std::uint32_t cpsr);

// The access of the load, store, swap or load/store-multiple `insn` at `address`, run with
// `regs` and `cpsr`; nothing for any other instruction or one whose condition fails.
std::optional<MemoryAccess> memory_access(std::uint32_t insn, std::uint32_t address, const CoreRegisters &regs,
                                          std::uint32_t cpsr);

// In a block of ARM instructions at `block_address`, the instruction the CPU stopped at when it
// read (or wrote) `size` bytes at `target`, `regs` being the registers as the instructions before it
// left them: the first that, run with `regs`, accesses `target`, and that what the block did
// before it (constants set, registers overwritten) leaves `regs` as they are. Two accesses that
// compute one address from registers nothing in between sets cannot be told apart; the
// first is taken.
// The accesses the engine reports come in the order the block makes them: `first` is the
// lowest index of an instruction that may have made this one. Returns the instruction's index.
std::optional<std::size_t> instruction_accessing(std::span<const std::uint32_t> block, std::uint32_t block_address,
                                                 std::size_t first, std::uint32_t target, unsigned size, bool write,
                                                 const CoreRegisters &regs, std::uint32_t cpsr);
// How many accesses the bus sees from `insn`: a word per register for LDM and STM, else one.
unsigned access_count(std::uint32_t insn);

}  // namespace tarvo
