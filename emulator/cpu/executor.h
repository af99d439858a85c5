// Runs the CPU on board time: executes translated blocks between device events, takes interrupts
// at block boundaries, stops where a caller or a debugger asked, single-steps, and enters the
// exceptions the engine trapped.
//
// Time: each executed instruction advances the board's clock by kCyclesPerInstruction MCLK
// cycles. A block is only started when the next device event is at least one block away, so
// every event runs at the first block boundary after its instant, and an interrupt the event
// raises is entered there.
//
// Stops never change the run: a block is entered (its instructions and cycles counted) at its
// start, and a run stopped inside it (a breakpoint, a watchpoint, a step, an exact instruction)
// finishes it later as the run that never stopped would have, with no event run and no
// interrupt taken before its end. Steps and stops may come anywhere; the board still does, at
// each instruction, exactly what it does in a run left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/log.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "cpu/loop_skipper.h"
#include "cpu/watchpoints.h"

namespace tarvo {

class InterruptController;

// Cycles of MCLK per executed instruction: the ARM7TDMI runs with the cache off from SDRAM on a
// 16-bit bus, so each 32-bit instruction fetch alone takes two bus accesses.
inline constexpr unsigned kCyclesPerInstruction = 4;

enum class Stop {
    TimeUp,        // the requested board time passed
    Condition,     // the caller's condition became true
    Breakpoint,    // the requested address was reached
    Halted,        // the CPU parked for good (the monitor's report, or what the firmware sent
                   // before ending the run, has left the console)
    Watchpoint,    // an instruction accessed a watched range (see watch_hit())
    LeftRange,     // a range step left its range
};

// What a host service makes of a SWI (see Executor::set_swi_claim).
enum class SwiClaim {
    Firmware,  // not the host's: the firmware's SWI handler is entered
    Done,      // served: the CPU goes on after the SWI
    Retry,     // not yet servable: the CPU waits, then executes the SWI again
};

class Executor {
public:
    // `reset_board` brings the whole board to its power-on state (a watchdog reset).
    Executor(Cpu &cpu, Scheduler &clock, InterruptController &intc, std::function<void()> reset_board,
             DeviceLog log);
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    // Runs until `limit`, until `done` holds, or until the CPU reaches `target`.
    Stop run(Time limit, const std::function<bool()> *done, std::optional<std::uint32_t> target);
    // Executes one instruction (after entering a pending interrupt, if the core takes one).
    void step();
    // The next run starts afresh where the PC is, even at an address it just stopped at.
    void forget_last_stop() { skip_breakpoint_at_.reset(); }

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
    // The access that ended the last run or step, if a watchpoint did.
    std::optional<WatchHit> watch_hit() const { return watch_hit_; }
    // Runs until `limit` or until the CPU leaves [begin, end) (Stop::LeftRange), where it stops
    // before the first instruction outside. Exception handlers entered on the way run to their
    // return, as part of the step.
    Stop run_range(Time limit, std::uint32_t begin, std::uint32_t end);

    // Instructions executed: exact, also while the CPU is stopped inside a block.
    std::uint64_t instructions() const { return inside_ ? *inside_ : instructions_; }
    // Whether the CPU is stopped inside a block it entered: its events wait for the block's end.
    bool inside_block() const { return inside_.has_value(); }
    // The block the CPU stands in ends here (something from outside changed the machine): the
    // CPU goes on as from a block boundary, its cycles for the block already counted. A PC
    // moved by the host ends it the same way.
    void end_block_here();

    // ---- Exact positions ------------------------------------------------------------------------
    // `reached` runs when the CPU stands inside its block before instruction `count` (a count
    // already passed: at once); it returns whether the run stops there (Stop::Breakpoint). No
    // loop is skipped past `count`.
    void at_instruction(std::uint64_t count, std::function<bool()> reached);
    // Runs until the CPU stands before instruction `count` (inside its block), or `limit`.
    Stop run_to_instruction(std::uint64_t count, Time limit);
    // `work` runs at every block boundary the board stops at, after the events due there.
    void set_boundary_work(std::function<void()> work) { boundary_work_ = std::move(work); }
    // `work` runs before each run and each step.
    void set_before_running(std::function<void()> work) { before_running_ = std::move(work); }
    // Back to the counts of an earlier position at a block boundary, to run again from there.
    void restart(std::uint64_t instructions, std::uint64_t skipped);
    // A run's user breakpoints left out (false) or back in (true), for runs that must not stop.
    void suspend_breakpoints(bool suspended);
    // Instructions credited without being run, in loops the CPU only waited in.
    std::uint64_t skipped_instructions() const { return skipped_; }
    // Whether such loops are skipped (on by default); the board behaves the same either way.
    void set_fast_forward(bool on) { fast_forward_ = on; }
    // Whether the image has Thumb code (instructions of two bytes) the CPU may run.
    void set_thumb_code(bool present) { thumb_code_ = present; }
    bool idle() const { return idle_; }

    // ---- Signals from the devices ------------------------------------------------------------
    void interrupts_changed() { interrupts_changed_ = true; }
    void request_idle() { idle_ = true; }
    void request_reset() { reset_requested_ = true; }
    // After a board reset: the CPU is no longer idle or parked, nothing is pending.
    void reset();

    // `observer` hears of every exception and interrupt the CPU enters: which, the address it
    // was at (the interrupted or the trapping instruction) and where it goes.
    using ExceptionObserver = std::function<void(Exception, std::uint32_t at, std::uint32_t vector)>;
    void set_exception_observer(ExceptionObserver observer) { exception_observer_ = std::move(observer); }
    // Whether the CPU is running an instruction now (a device access is the firmware's), not
    // the host.
    bool in_instruction() const { return in_engine_; }

    // Code the CPU may have translated is translated again when it next runs.
    void drop_translations(std::uint32_t address, std::uint64_t size);

    // ---- Called while an instruction runs ------------------------------------------------------
    // The instruction running now read (or wrote) `address`, where an access aborts.
    void data_abort(std::uint32_t address, unsigned size, bool write);
    // The instruction running now that accessed `address`: the engine knows only the block it
    // is in, so it is found by its encoding and the registers (ARM state; in Thumb state, the
    // block's first instruction).
    std::uint32_t instruction_accessing(std::uint32_t address, unsigned size, bool write) const;
    // The instruction running now read a device register; `pure` as its device declares.
    void device_read(bool pure) { skipper_.device_read(pure); }
    // `work` runs once the CPU has finished the block it is in, before it goes on.
    void at_block_end(std::function<void()> work);

    // ---- Called by the engine's hooks ----------------------------------------------------------
    void on_block(std::uint32_t address, std::uint32_t size);
    void on_code(std::uint32_t address);
    void on_interrupt(std::uint32_t number);

private:
    void install_hooks();
    void take_interrupts();
    bool interrupt_due();
    uc_hook hook_code_at(std::uint32_t address);
    void add_stop_address(std::uint32_t address);
    void execute_slice(Time limit);
    void enter_trapped_exception(uc_err err);
    bool claimed_by_host(std::uint32_t pc);
    void handle_fault(uc_err err);
    void finish_block_work();
    void enter(Exception e, std::uint32_t at, std::uint32_t vector = ~0u);
    uc_err start_engine(std::size_t count);
    void skip_waiting(std::uint32_t address, std::uint32_t size);
    bool hooked(std::uint32_t begin, std::uint32_t end) const;
    unsigned instruction_bytes() const;
    bool on_watch_hit(const WatchHit &hit, std::uint32_t pc);
    bool passing_again(std::uint32_t address);
    bool outside_range(std::uint32_t address) const;
    void enter_block(std::uint32_t address, std::uint32_t size);
    bool target_in_block() const;
    bool adopt_rest_of_block(std::uint32_t address, std::uint32_t size);
    void note_stop_inside();
    void continue_inside();
    void step_inside();
    bool fire_instruction_targets();
    void at_boundary();
    void stand_inside(std::uint64_t at);
    void end_block_if_moved();

    Cpu &cpu_;
    Scheduler &clock_;
    InterruptController &intc_;

    std::set<std::uint32_t> stop_addresses_;
    std::map<std::uint32_t, std::function<bool()>> watched_;
    std::map<std::uint32_t, uc_hook> user_breakpoints_;
    struct TransientWatch {
        uc_hook hook;
        std::function<bool()> reached;
    };
    std::multimap<std::uint32_t, TransientWatch> transient_;
    std::optional<std::uint32_t> target_, breakpoint_hit_;
    std::optional<std::uint32_t> park_address_;
    Time park_drain_ = 0, parked_until_ = 0;

    LoopSkipper skipper_;
    bool fast_forward_ = true, thumb_code_ = false;
    std::uint32_t last_block_ = 0;
    struct Block {
        std::uint32_t address = 0, size = 0;
    } block_;  // the block the CPU is in
    // The last access found in the block: its instruction's index and the accesses it has left.
    mutable std::size_t located_ = 0;
    mutable unsigned located_left_ = 0;
    mutable bool block_seen_ = false;  // an access of this block has been found
    std::uint64_t instructions_ = 0, skipped_ = 0;
    Time limit_ = 0;
    bool idle_ = false, reset_requested_ = false, interrupts_changed_ = false;
    bool parked_ = false, target_hit_ = false, watch_stop_ = false, stop_requested_ = false;
    bool stepping_ = false;
    bool waiting_for_host_ = false;
    std::function<SwiClaim(std::uint32_t, bool)> swi_claim_;
    std::optional<std::uint32_t> resume_at_;  // where the CPU goes on after a served SWI
    std::function<void()> reset_board_;
    DeviceLog log_;
    std::vector<std::function<void()>> block_end_work_;
    ExceptionObserver exception_observer_;
    bool in_engine_ = false;
    std::optional<std::uint32_t> skip_breakpoint_at_;
    std::optional<std::uint32_t> stop_at_;  // where a hook asked the CPU to stop
    struct PendingException {
        Exception kind;
        std::uint32_t address;
    };
    std::optional<PendingException> pending_exception_;

    // The debugger's additions.
    Watchpoints watchpoints_;
    std::optional<WatchHit> watch_hit_;
    std::uint32_t watch_stopped_at_ = 0;  // where the last run stopped on a watchpoint
    struct Passing {
        std::uint32_t address;
        std::uint64_t instructions;
    };
    std::optional<Passing> passing_;  // the breakpoint being passed over, in this pass only
    struct StepRange {
        std::uint32_t begin, end, mode;
        uc_hook end_hook;
    };
    std::optional<StepRange> step_range_;
    bool left_range_ = false;

    // Exact positions.
    std::uint64_t block_first_ = 0;         // the count at the start of block_
    std::optional<std::uint64_t> inside_;   // the exact count while stopped inside block_
    std::uint32_t inside_pc_ = 0;           // where the CPU stands then
    bool stopped_inside_ = false;           // a hook stopped the engine inside block_
    bool entering_ = false;                 // a step enters the block at the PC
    bool resuming_ = false;                 // the engine goes on with the rest of block_
    bool step_rest_ = false;                // the rest of block_ is to be stepped
    unsigned step_blocks_ = 0;              // blocks the engine started in this step
    std::optional<std::uint32_t> step_left_at_;  // where a step's engine run was stopped
    std::multimap<std::uint64_t, std::function<bool()>> at_instruction_;
    bool instruction_stop_ = false;
    std::function<void()> boundary_work_, before_running_;
    std::map<std::uint32_t, uc_hook> suspended_;
};

}  // namespace tarvo
