// Finds the loops the CPU only waits in, so the executor can credit their passes as board time
// without running them.
//
// A loop is a short cycle of blocks closed by a branch back to its head. It may be skipped when
// one whole pass, watched from head to head, took the same blocks, read only memory or device
// registers whose reads are pure, ran only instructions that change nothing but registers and
// flags, and came back to the head with every register as it left it: each further pass is then
// the same pass again, until a device event changes what the loop reads. The other skippable
// shape is a software delay's counter in RAM (see arm_decode.h), whose passes
// differ only by the count: all but the last can be applied at once.
//
// The watching costs a register snapshot at each end of the pass; a head whose pass did not
// qualify is tried again only after exponentially many more arrivals, so a busy loop pays one
// table look-up per backward branch.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cpu/arm_decode.h"
#include "cpu/cpu.h"

namespace tarvo {

class LoopSkipper {
public:
    // `hooked(begin, end)`: whether code in [begin, end) has a hook that must see every pass.
    LoopSkipper(Cpu &cpu, std::function<bool(std::uint32_t, std::uint32_t)> hooked);

    // A pass verified at the head the CPU is at now.
    struct Loop {
        std::uint64_t instructions;             // per pass
        std::optional<std::uint32_t> passes_left;  // a counter loop: passes that may be applied
    };
    // Called at the start of every block the CPU runs, with whether it was reached by a branch
    // back. Returns a verified loop when the CPU is at its head.
    std::optional<Loop> at_block(std::uint32_t address, std::uint32_t size, bool backward);
    // A device register read during a pass, and whether it was pure.
    void device_read(bool pure) {
        if (!pure)
            pure_ = false;
    }
    // Applies `passes` passes of the counter loop verified last (count, register and flags).
    void apply_counter(std::uint32_t passes);
    // Stops watching (the run left the block sequence some other way: an exception, a stop).
    void abandon() { watching_ = false; }

private:
    struct Block {
        std::uint32_t address, size;
        bool operator==(const Block &) const = default;
    };
    static constexpr std::size_t kMaxBlocks = 8;
    static constexpr std::size_t kRegisters = 17;  // r0..r15, CPSR
    using Registers = std::array<std::uint32_t, kRegisters>;
    struct Backoff {
        std::uint32_t head = 0;
        std::uint32_t wait = 0;   // arrivals to let pass before trying again
        std::uint32_t next = 1;   // the wait after the next failure
    };

    void start(std::uint32_t head);
    std::optional<Loop> finish();
    void fail();
    Registers snapshot() const;
    bool words(const Block &block, std::vector<std::uint32_t> &out) const;
    std::optional<Loop> idle_loop(const Registers &after);
    std::optional<Loop> counter_loop(const Registers &after);
    Backoff &backoff(std::uint32_t head) { return backoff_[(head >> 2) % backoff_.size()]; }

    Cpu &cpu_;
    std::function<bool(std::uint32_t, std::uint32_t)> hooked_;
    bool watching_ = false, pure_ = true;
    std::uint32_t head_ = 0;
    std::vector<Block> path_;
    Registers before_{};
    std::array<Backoff, 256> backoff_{};
    std::optional<CounterLoop> counter_;
    std::uint32_t counter_address_ = 0, counter_limit_ = 0;
};

}  // namespace tarvo
