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
};

// Whether an instruction with condition field `cond` runs under the flags of `cpsr`.
bool condition_passes(unsigned cond, std::uint32_t cpsr);

// The access of the load, store, swap or load/store-multiple `insn` at `address`, run with
// `regs` and `cpsr`; nothing for any other instruction or one whose condition fails.
std::optional<MemoryAccess> memory_access(std::uint32_t insn, std::uint32_t address, const CoreRegisters &regs,
                                          std::uint32_t cpsr);

// In a block of ARM instructions at `block_address`, the first that, run with the registers
// as they are now, reads (or writes) the byte at `target`: the instruction the CPU stopped at.
// With the registers as the block left them before that instruction, no earlier instruction of
// the block can be taken for it unless it computes the same address the same way.
std::optional<std::uint32_t> instruction_accessing(std::span<const std::uint32_t> block, std::uint32_t block_address,
                                                   std::uint32_t target, bool write, const CoreRegisters &regs,
                                                   std::uint32_t cpsr);

}  // namespace tarvo
