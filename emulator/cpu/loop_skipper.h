// Finds the loops the CPU only waits in, so the executor can credit their passes as board time
// without running them.
//
// A loop is a short run of instructions closed by a branch back to its head. It may be skipped
// when one whole pass, watched from head to head, ran only ARM instructions that change nothing
// but registers and flags, read only memory or device registers whose reads are pure, and came
// back to the head with every register as it left it: each further pass is then the same pass
// again, until a device event changes what the loop reads. The other skippable shape is a
// software delay's counter in RAM (see arm_decode.h), whose passes differ only by the count:
// all but the last can be applied at once.
//
// A head whose pass did not qualify is tried again only after exponentially many more arrivals,
// so a busy loop pays one table look-up per branch back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/wiring.h"
#include "cpu/arm_decode.h"
#include "cpu/cpu.h"

namespace tarvo {

class LoopSkipper {
public:
    // `marked(address)`: whether the instruction there has a mark that must see every pass.
    LoopSkipper(Cpu &cpu, RamView ram, std::function<bool(std::uint32_t)> marked);

    // The CPU arrived at `head` by a branch back: whether a pass from there is to be watched now.
    bool worth_watching(std::uint32_t head);
    // Watching the pass from `head`, where the CPU stands now.
    void start(std::uint32_t head);
    bool watching() const { return watching_; }
    // The CPU is about to run `insn` at `address` in the pass; false when the pass is too long to
    // be a waiting loop (the watch is then given up).
    bool add(std::uint32_t address, std::uint32_t insn);
    // A device register read during the pass, and whether it was pure.
    void device_read(bool pure) {
        if (!pure)
            pure_ = false;
    }

    // A pass verified at its head.
    struct Loop {
        std::uint64_t instructions;                // per pass
        std::optional<std::uint32_t> passes_left;  // a counter loop: passes that may be applied
    };
    // The CPU is back at the head after one pass: the loop, when every pass to come is the same.
    std::optional<Loop> finish();
    // Applies `passes` passes of the counter loop verified last (count, register and flags).
    void apply_counter(std::uint32_t passes);
    // Stops watching (the run left the pass some other way: an exception, a stop, an event).
    void abandon();

private:
    static constexpr std::size_t kMaxPass = 64;
    static constexpr std::size_t kRegisters = 17;  // r0..r15, CPSR
    using Registers = std::array<std::uint32_t, kRegisters>;
    struct Backoff {
        std::uint32_t head = 0;
        std::uint32_t wait = 0;  // arrivals to let pass before trying again
        std::uint32_t next = 1;  // the wait after the next failure
    };

    void fail();
    Registers snapshot() const;
    std::optional<Loop> idle_loop(const Registers &after) const;
    std::optional<Loop> counter_loop(const Registers &after);
    Backoff &backoff(std::uint32_t head) { return backoff_[(head >> 2) % backoff_.size()]; }

    Cpu &cpu_;
    RamView ram_;
    std::function<bool(std::uint32_t)> marked_;
    bool watching_ = false, pure_ = true;
    std::uint32_t head_ = 0;
    std::vector<std::uint32_t> addresses_, code_;
    Registers before_{};
    std::array<Backoff, 256> backoff_{};
    std::optional<CounterLoop> counter_;
    std::uint32_t counter_address_ = 0, counter_limit_ = 0;
};

}  // namespace tarvo
