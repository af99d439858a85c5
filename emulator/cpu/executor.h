// Runs the CPU on board time: executes instructions between device events, takes interrupts at
// instruction boundaries, stops where a caller or a debugger asked, single-steps, and serves
// what the core asks of the board (its accesses off host memory, SWIs for the host).
//
// Time: the core counts the MCLK cycles its instructions take (the core's BusTiming: the
// board's timing, or the fixed four cycles an instruction) and the board's clock follows them.
// An instruction starts only while the clock is before the next device event, so every event
// runs at the first instruction boundary at or after its instant, and an interrupt it raises is
// entered there (its entry's cycles spent before the handler's first instruction). A device
// access sees the clock when that access ends: the instruction's start, its fetch and its
// accesses up to this one (under the fixed timing: the end of the instruction).
//
// Stops never change the run: a stop (a breakpoint, a watchpoint, a step, an exact instruction)
// lands between two instructions, and the run goes on from there as if it had never stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/log.h"
#include "core/scheduler.h"
#include "cpu/arm7tdmi.h"
#include "cpu/cpu.h"
#include "cpu/instruction_observer.h"
#include "cpu/loop_skipper.h"
#include "cpu/memory_map.h"
#include "cpu/watchpoints.h"

namespace tarvo {

class InterruptLines;

enum class Stop {
    TimeUp,      // the requested board time passed
    Condition,   // the caller's condition became true
    Breakpoint,  // the requested address was reached
    Halted,      // the CPU parked for good (the monitor's report, or what the firmware sent
                 // before ending the run, has left the console)
    Watchpoint,  // an instruction accessed a watched range (see watch_hit())
    LeftRange,   // a range step left its range
};

class Executor : private CoreBus {
public:
    // `reset_board` brings the whole board to its power-on state (a watchdog reset).
    Executor(Cpu &cpu, MemoryMap &memory, Scheduler &clock, InterruptLines &intc, std::function<void()> reset_board,
             DeviceLog log);
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    // Runs until `limit`, until `done` holds, or until the CPU reaches `target`.
    Stop run(Time limit, const std::function<bool()> *done, std::optional<std::uint32_t> target);
    // Executes one instruction (after entering a pending interrupt, if the core takes one).
    void step();
    // The next run starts afresh where the PC is, even at an address it just stopped at.
    void forget_last_stop() { pass_at_.reset(); }

    // An address the board watches: `reached` runs each time the CPU arrives there; it returns
    // whether the run stops there.
    void watch(std::uint32_t address, std::function<bool()> reached);
    // Until it returns true, `reached` runs each time the CPU arrives at `address`; the run
    // goes on. (A loop holding such an address is never skipped.)
    void watch_until(std::uint32_t address, std::function<bool()> reached);
    // Where the CPU parks for good: reaching it stops the CPU, the devices go on for `drain`
    // and the run then ends with Stop::Halted.
    void set_park(std::uint32_t address, Time drain);
    bool parked() const { return parked_; }
    // Parks the CPU where it is now, as if it had reached the park address (the firmware ended
    // the run while an instruction ran).
    void park_here(Time drain);

    // A host service that may claim SWIs: it gets the address of the SWI just executed and
    // whether it is a Thumb one. A waiting CPU (Retry) lets board time pass to the next event
    // or the end of the run before it tries again; the PC stays at the SWI meanwhile.
    void set_swi_claim(std::function<SwiClaim(std::uint32_t address, bool thumb)> claim) {
        swi_claim_ = std::move(claim);
    }

    // Breakpoints of a debugger: runs stop with Stop::Breakpoint when the CPU reaches one.
    void set_breakpoint(std::uint32_t address, bool on);
    std::optional<std::uint32_t> breakpoint_hit() const { return breakpoint_hit_; }

    // ---- Debugger: watchpoints and range steps --------------------------------------------------
    bool add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
    bool remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
    // The access that ended the last run or step, if a watchpoint did. A run stops before the
    // instruction; a step completes it.
    std::optional<WatchHit> watch_hit() const { return watch_hit_; }
    // The CPU stands before the instruction that made `hit`, as a run stopped there does.
    void stand_at_watch(const WatchHit &hit) { watch_hit_ = hit, watch_pass_at_ = cpu_.pc(); }
    // Runs until `limit` or until the CPU leaves [begin, end) (Stop::LeftRange), where it stops
    // before the first instruction outside. Exception handlers entered on the way run to their
    // return, as part of the step.
    Stop run_range(Time limit, std::uint32_t begin, std::uint32_t end);

    // Instructions executed (while one runs, counting it).
    std::uint64_t instructions() const { return instructions_ + (in_instruction_ ? core_.executed() + current_ : 0); }

    // ---- Exact positions ------------------------------------------------------------------------
    // `reached` runs when the CPU stands before instruction `count` (a count already passed: at
    // once); it returns whether the run stops there (Stop::Breakpoint). No loop is skipped past
    // `count`.
    void at_instruction(std::uint64_t count, std::function<bool()> reached);
    // Runs until the CPU stands before instruction `count`, or `limit`.
    Stop run_to_instruction(std::uint64_t count, Time limit);
    // `work` runs at every instruction boundary the board stops at, after the events due there.
    void set_boundary_work(std::function<void()> work) { boundary_work_ = std::move(work); }
    // `work` runs before each run and each step.
    void set_before_running(std::function<void()> work) { before_running_ = std::move(work); }
    // A run's user breakpoints left out (false) or back in (true), for runs that must not stop.
    void suspend_breakpoints(bool suspended);
    // Instructions credited without being run, in loops the CPU only waited in.
    std::uint64_t skipped_instructions() const { return skipped_; }
    // Whether such loops are skipped (on by default); the board behaves the same either way.
    void set_fast_forward(bool on) { fast_forward_ = on; }
    // What the bus cycles cost: the board's timing (the default) or the fixed four cycles an
    // instruction, under the registers the firmware left (see BusTiming). A change takes effect
    // at the next instruction.
    void configure_timing(TimingMode mode, const MemorySettings &settings) {
        core_.timing().configure(mode, settings);
        end_slice();
    }
    const BusTiming &timing() const { return core_.timing(); }
    // The timing model's state and the core's count of cycles, to keep and to go back to.
    struct TimingState {
        BusTiming::State bus;
        std::uint64_t cycles = 0;
        TARVO_STATE_FIELDS(bus, cycles)
    };
    TimingState timing_state() const { return {core_.timing().state(), core_.cycles()}; }
    void set_timing_state(const TimingState &state);
    bool idle() const { return idle_; }

    // ---- Signals from the devices ------------------------------------------------------------
    void interrupts_changed() { end_slice(); }
    void request_idle() { idle_ = true, end_slice(); }
    void request_reset() { reset_requested_ = true, end_slice(); }
    // After a board reset: the CPU is no longer idle or parked, nothing is pending.
    void reset();

    // `observer` hears of every exception and interrupt the CPU enters: which, the address it
    // was at (the interrupted or the trapping instruction) and where it goes.
    using ExceptionObserver = std::function<void(Exception, std::uint32_t at, std::uint32_t vector)>;
    void set_exception_observer(ExceptionObserver observer) { exception_observer_ = std::move(observer); }
    // The instruction running now, if the CPU is running one (a device access is the
    // firmware's), not the host.
    std::optional<std::uint32_t> running_instruction() const;
    // The address of the last access that aborted (what a data abort's handler would look for).
    std::uint32_t abort_address() const { return abort_address_; }
    // The last interrupt the CPU took: which, where it went and when.
    struct InterruptTaken {
        Exception kind;
        std::uint32_t vector;
        Time at;
        TARVO_STATE_FIELDS(kind, vector, at)
    };
    const std::optional<InterruptTaken> &last_interrupt() const { return last_interrupt_; }

    // ---- Instruments ----------------------------------------------------------------------------
    // An observer hears of every instruction, exception and credited loop from now on, until it
    // is removed (see cpu/instruction_observer.h); it outlives its attachment.
    void add_observer(InstructionObserver &observer);
    void remove_observer(InstructionObserver &observer);
    // Replaces every observer at once (none: `{}`), returning those there were.
    std::vector<InstructionObserver *> swap_observers(std::vector<InstructionObserver *> observers) {
        std::swap(observers, observers_);
        return observers;
    }

    // What a run holds between two instructions besides the core's registers: the counts, the
    // CPU idle, parked or waiting for the host, the last abort and interrupt.
    struct Machine {
        std::uint64_t instructions = 0, skipped = 0;
        bool idle = false, parked = false, waiting_for_host = false;
        Time parked_until = 0;
        std::uint32_t abort_address = 0;
        std::optional<InterruptTaken> last_interrupt;
        TimingState timing;
        TARVO_STATE_FIELDS(instructions, skipped, idle, parked, waiting_for_host, parked_until, abort_address,
                           last_interrupt, timing)
    };
    // Only between two instructions (not while one runs).
    Machine machine() const;
    // Back to an earlier machine, to run again from there: the exact positions asked for and
    // the stop last reported are forgotten.
    void restore(const Machine &m);

private:
    // CoreBus: what the core asks of the board.
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) override;
    bool store(std::uint32_t address, std::uint32_t value, unsigned size) override;
    bool stop_before_access(std::uint32_t address, std::uint32_t size, bool write) override;
    bool stop_at(std::uint32_t address) override;
    bool loop_head(std::uint32_t target) override;
    SwiClaim swi(std::uint32_t address, bool thumb) override;
    void exception_entered(Exception e, std::uint32_t at) override;
    void no_code_at(std::uint32_t address) override;

    Stop run_loop(const std::function<bool()> *done);
    bool interrupt_due() const;
    void take_interrupts();
    void enter(Exception e, std::uint32_t at, std::uint32_t vector = ~0u);
    void end_slice();
    std::uint64_t slice_budget() const;
    void execute_slice();
    CoreStop execute(std::uint64_t budget, bool to_the_end = true);
    CoreStop run_core(std::uint64_t budget, bool to_the_end);
    CoreStop execute_observed(std::uint64_t budget, bool to_the_end);
    std::uint64_t cycles_since(const Scheduler::Position &from) const;
    void pass_time(Time until);
    void sync_clock(std::uint64_t current);
    void after_device_access();
    bool fire_instruction_targets();
    void at_boundary();
    void mark(std::uint32_t address, bool on) { core_.set_mark(address, on); }
    bool watch_loop_pass();
    // `write_shift`: how much later each pass leaves the buffered writes (BusTiming::repeats).
    void skip_passes(const LoopSkipper::Loop &loop, std::uint64_t pass_cycles, std::uint64_t write_shift);
    static constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};

    Cpu &cpu_;
    MemoryMap &memory_;
    Scheduler &clock_;
    InterruptLines &intc_;
    Arm7tdmi core_;

    std::map<std::uint32_t, std::function<bool()>> watched_;
    std::set<std::uint32_t> user_breakpoints_, suspended_;
    std::multimap<std::uint32_t, std::function<bool()>> transient_;
    std::optional<std::uint32_t> target_, breakpoint_hit_, park_address_;
    Time park_drain_ = 0, parked_until_ = 0;

    LoopSkipper skipper_;
    bool fast_forward_ = true;
    std::optional<std::uint32_t> loop_head_;  // where the core stopped to watch a pass
    std::uint64_t instructions_ = 0, skipped_ = 0;
    Time limit_ = 0, slice_until_ = 0;
    std::uint32_t slice_mclk_ = 0;
    std::uint64_t synced_ = 0;   // the core's cycles already on the clock
    std::uint64_t current_ = 0;  // 1 while an instruction runs, 0 just before one
    std::uint32_t abort_address_ = 0;
    std::optional<InterruptTaken> last_interrupt_;
    bool idle_ = false, reset_requested_ = false;
    bool parked_ = false, target_hit_ = false, watch_stop_ = false, stop_requested_ = false;
    bool stepping_ = false, waiting_for_host_ = false, in_instruction_ = false, slice_ended_ = false;
    std::function<SwiClaim(std::uint32_t, bool)> swi_claim_;
    std::function<void()> reset_board_;
    DeviceLog log_;
    ExceptionObserver exception_observer_;
    // A breakpoint or watchpoint just reported at this address is passed over when the CPU
    // resumes right there.
    std::optional<std::uint32_t> pass_at_;
    // A watchpoint just reported before the instruction here: resumed, it completes.
    std::optional<std::uint32_t> watch_pass_at_;
    bool watch_pass_ = false;  // the run going on starts with that instruction
    bool mark_pass_ = false;   // the run going on starts where a stop was reported

    // The debugger's additions.
    Watchpoints watchpoints_;
    std::optional<WatchHit> watch_hit_;
    struct StepRange {
        std::uint32_t begin, end, mode;
    };
    std::optional<StepRange> step_range_;
    bool left_range_ = false;

    // Exact positions.
    std::multimap<std::uint64_t, std::function<bool()>> at_instruction_;
    bool instruction_stop_ = false;
    std::function<void()> boundary_work_, before_running_;

    // Instruments, and an exception the instruction running now entered, told once it is done.
    std::vector<InstructionObserver *> observers_;
    struct EnteredException {
        Exception kind;
        std::uint32_t at;
    };
    std::optional<EnteredException> entered_;
};

}  // namespace tarvo
