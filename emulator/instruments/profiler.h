// Where the board's cycles go: the MCLK cycles of every instruction by the function it ran in
// and the call stack under it (see call_stack.h), the interrupt handlers, the exceptions and
// the handlers the game's event queue runs, and the longest time with IRQ masked.
//
// Cycles are what the board's clock moved across each instruction, whatever timing it runs.
// Loops the CPU only waits in, credited without running, count in the function they are in.
// The event queue's handlers are the calls made through a pointer from `dispatch_loop`, the
// game's dispatcher (found by its symbol).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "cpu/instruction_observer.h"
#include "cpu/psr.h"
#include "formats/elf.h"
#include "instruments/call_stack.h"
#include "instruments/function_table.h"
#include "instruments/timeline.h"

namespace tarvo {

inline constexpr const char *kDispatcherSymbol = "dispatch_loop";

class Profiler : public InstructionObserver {
public:
    // `timeline`, when given, gets the handlers' and exceptions' spans; it outlives the profiler.
    Profiler(const ElfImage &image, const Cpu &cpu, const Scheduler &clock, Timeline *timeline = nullptr);

    void executed(std::uint32_t pc, bool thumb, std::uint32_t word, std::uint64_t cycles) override;
    void exception(Exception e, std::uint32_t at, std::uint64_t cycles) override;
    void credited(std::uint64_t instructions, std::uint64_t cycles) override;
    // The run ends (or profiling stops): every handler and exception still running ends now.
    void finish();

    std::uint64_t total_cycles() const { return cycles_; }
    // Each stack, outermost function first, joined by `;`, with its cycles (folded stacks).
    std::map<std::string, std::uint64_t> folded() const;
    void write_folded(std::ostream &out) const;

    struct Function {
        std::string name;
        std::uint64_t self, total;
    };
    // Every function that ran, by self cycles (most first).
    std::vector<Function> functions() const;

    // An interrupt's or exception's handler ("IRQ isr_tick"), or a queued handler, over the run.
    struct Handler {
        std::uint64_t count = 0, min = ~std::uint64_t{0}, max = 0, cycles = 0;
        Time first = 0, last = 0;  // when it was first and last entered
        double mean() const { return count ? static_cast<double>(cycles) / static_cast<double>(count) : 0; }
    };
    const std::map<std::string, Handler> &interrupts() const { return interrupts_; }
    const std::map<std::string, Handler> &queued_handlers() const { return queued_; }

    // The longest stretch with IRQ masked in the status word: how long in board time, the
    // cycles run in it, and where and when it began.
    struct Masked {
        Time length = 0;
        std::uint64_t cycles = 0;
        Time at = 0;
        std::string where;
    };
    Masked longest_masked() const;

    // The short table for the end of a run: the top functions by self and by total cycles, each
    // interrupt's handler, the longest time masked.
    std::string summary(std::size_t top = 10) const;

private:
    Stamp now() const { return {clock_.now(), cycles_}; }
    void count(std::uint32_t node, std::uint64_t cycles);
    bool mask_changed() const { return static_cast<bool>(cpu_.cpsr() & psr::kI) != masking_.has_value(); }
    void mask_switched(const std::string &where);
    void frame_changed(const CallStack::Frame &frame, bool entered, Stamp at);
    std::string frame_name(const CallStack::Frame &frame) const;

    FunctionTable functions_;
    CallStack stack_;
    const Cpu &cpu_;
    const Scheduler &clock_;
    Timeline *timeline_;
    std::uint64_t cycles_ = 0;
    std::vector<std::uint64_t> node_cycles_;
    std::uint32_t node_ = PathTree::kRoot;  // where the last instruction ran
    std::map<std::string, Handler> interrupts_, queued_;
    std::optional<Masked> masking_;  // the stretch going on (its start's cycles count)
    Masked longest_;
};

}  // namespace tarvo
