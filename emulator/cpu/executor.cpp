#include "cpu/executor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/address_map.h"
#include "core/hex.h"
#include "cpu/interrupt_lines.h"

namespace tarvo {

Executor::Executor(Cpu &cpu, MemoryMap &memory, Scheduler &clock, InterruptLines &intc,
                   std::function<void()> reset_board, DeviceLog log)
    : cpu_(cpu), memory_(memory), clock_(clock), intc_(intc), core_(cpu, *this),
      skipper_(cpu, memory.ram(), [this](std::uint32_t address) { return core_.marked(address); }),
      reset_board_(std::move(reset_board)), log_(std::move(log)) {
    core_.map(map::kRomBase, memory.rom(), false);
    core_.map(map::kRamBase, memory.ram().bytes, true);
    core_.map(map::kSramBase, memory.sram(), true);
}

void Executor::reset() {
    core_.timing().clear();
    core_.set_cycles(0);
    last_interrupt_.reset();
    idle_ = reset_requested_ = false;
    parked_ = waiting_for_host_ = false;
    pass_at_.reset();
    watch_pass_at_.reset();
}

void Executor::watch(std::uint32_t address, std::function<bool()> reached) {
    if (watched_.insert_or_assign(address, std::move(reached)).second)
        mark(address, true);
}

void Executor::watch_until(std::uint32_t address, std::function<bool()> reached) {
    transient_.emplace(address, std::move(reached));
    mark(address, true);
}

void Executor::set_park(std::uint32_t address, Time drain) {
    if (park_address_)
        mark(*park_address_, false);
    park_address_ = address;
    park_drain_ = drain;
    mark(address, true);
}

void Executor::park_here(Time drain) {
    sync_clock(in_instruction_ ? 1 : 0);
    parked_ = true;
    parked_until_ = clock_.now() + drain;
    stop_requested_ = true;
    end_slice();
}

void Executor::set_breakpoint(std::uint32_t address, bool on) {
    if (on ? user_breakpoints_.insert(address).second : user_breakpoints_.erase(address) > 0)
        mark(address, on);
}

void Executor::suspend_breakpoints(bool suspended) {
    auto &from = suspended ? user_breakpoints_ : suspended_;
    auto &to = suspended ? suspended_ : user_breakpoints_;
    for (std::uint32_t address : from)
        if (to.insert(address).second)
            mark(address, !suspended);
    from.clear();
}

// ---- Running ----------------------------------------------------------------------------------

Stop Executor::run(Time limit, const std::function<bool()> *done, std::optional<std::uint32_t> target) {
    if (target)
        mark(*target, true);
    target_ = target;
    target_hit_ = watch_stop_ = left_range_ = stop_requested_ = false;
    breakpoint_hit_.reset();
    watch_hit_.reset();
    instruction_stop_ = false;
    limit_ = limit;
    if (before_running_)
        before_running_();
    Stop stop = run_loop(done);
    if (target)
        mark(*target, false);
    target_.reset();
    return stop;
}

Stop Executor::run_loop(const std::function<bool()> *done) {
    for (;;) {
        at_boundary();
        if (fire_instruction_targets())
            return Stop::Breakpoint;
        if (done && (*done)())
            return Stop::Condition;
        if (target_hit_ || breakpoint_hit_ || watch_stop_)
            return Stop::Breakpoint;
        if (watch_hit_)
            return Stop::Watchpoint;
        if (left_range_)
            return Stop::LeftRange;
        if (parked_ && clock_.now() >= parked_until_)
            return Stop::Halted;
        if (clock_.now() >= limit_)
            return Stop::TimeUp;
        if (parked_) {
            // Parked for good: the CPU does nothing more, while the devices finish what they
            // were doing (the report leaving the console).
            pass_time(std::min({clock_.next_due(), parked_until_, limit_}));
            continue;
        }
        if (waiting_for_host_) {
            waiting_for_host_ = false;
            pass_time(std::min(clock_.next_due(), limit_));
            continue;
        }
        if (idle_) {
            if (intc_.irq_request() || intc_.fiq_request()) {
                idle_ = false;
            } else {
                pass_time(std::min(clock_.next_due(), limit_));
                continue;
            }
        }
        take_interrupts();
        execute_slice();
    }
}

bool Executor::interrupt_due() const {
    std::uint32_t cpsr = cpu_.cpsr();
    return (intc_.fiq_request() && !(cpsr & psr::kF)) || (intc_.irq_request() && !(cpsr & psr::kI));
}

void Executor::take_interrupts() {
    std::uint32_t cpsr = cpu_.cpsr();
    if (intc_.fiq_request() && !(cpsr & psr::kF)) {
        enter(Exception::Fiq, cpu_.pc(), intc_.acknowledge_fiq());
    } else if (intc_.irq_request() && !(cpsr & psr::kI)) {
        enter(Exception::Irq, cpu_.pc(), intc_.acknowledge_irq());
    }
}

void Executor::pass_time(Time until) {
    clock_.advance_to(until);
    core_.timing().settle();
}

void Executor::enter(Exception e, std::uint32_t at, std::uint32_t vector) {
    auto from = clock_.position();
    bool thumb = cpu_.thumb();
    cpu_.enter(e, at, vector);
    std::uint64_t entry = core_.timing().interrupt_entry(at, thumb, cpu_.pc(), core_.cycles());
    core_.spend(entry);
    clock_.advance_cycles(entry);
    last_interrupt_ = InterruptTaken{e, vector, clock_.now()};
    if (exception_observer_)
        exception_observer_(e, at, cpu_.pc());
    if (!observers_.empty()) {
        std::uint64_t cycles = cycles_since(from);
        for (auto *observer : observers_)
            observer->exception(e, at, cycles);
    }
}

// The instructions up to the next exact position, none when the clock has reached the next
// event or the end of the run (the cycles up to those bound the slice: see execute).
std::uint64_t Executor::slice_budget() const {
    std::uint64_t budget = clock_.now() >= std::min(limit_, clock_.next_due()) ? 0 : kUnbounded;
    if (!at_instruction_.empty()) {
        std::uint64_t first = at_instruction_.begin()->first;
        budget = std::min(budget, first > instructions_ ? first - instructions_ : 0);
    }
    return budget;
}

// A loop head met on the way is looked at without ending the slice: the run stops where it
// would stop without the fast-forward (a caller's condition is looked at in the same places).
void Executor::execute_slice() {
    for (;;) {
        core_.set_loop_heads(fast_forward_);
        std::uint64_t budget = slice_budget();
        if (budget == 0 || execute(budget) != CoreStop::LoopHead || !watch_loop_pass())
            return;
    }
}

// Runs the core for at most `budget` instructions, each started only while the clock is
// before the next event and the end of the run (unless `to_the_end` is false: a step), the
// clock brought along.
CoreStop Executor::execute(std::uint64_t budget, bool to_the_end) {
    if (!observers_.empty())
        return execute_observed(budget, to_the_end);
    return run_core(budget, to_the_end);
}

CoreStop Executor::run_core(std::uint64_t budget, bool to_the_end) {
    slice_until_ = std::min(limit_, clock_.next_due());
    std::uint64_t cycle_budget =
        to_the_end && clock_.now() < slice_until_ ? clock_.cycles_before(slice_until_) + 1 : kUnbounded;
    slice_mclk_ = clock_.mclk();
    slice_ended_ = false;
    mark_pass_ = pass_at_ && *pass_at_ == cpu_.pc();
    pass_at_.reset();
    watch_pass_ = watch_pass_at_ && *watch_pass_at_ == cpu_.pc();
    watch_pass_at_.reset();
    synced_ = core_.cycles();
    in_instruction_ = true;
    Arm7tdmi::Run result = core_.run(budget, cycle_budget);
    in_instruction_ = false;
    watch_pass_ = mark_pass_ = false;
    instructions_ += result.instructions;
    clock_.advance_cycles(core_.cycles() - synced_);
    switch (result.stop) {
    case CoreStop::LeftRange:
        left_range_ = true;
        break;
    case CoreStop::HostWait:
        waiting_for_host_ = true;
        break;
    default:
        break;
    }
    return result.stop;
}

// One instruction at a time, each told with the cycles the clock moved across it; the run stops
// where the unobserved one does (the budget spent, the slice ended, any stop of the core).
CoreStop Executor::execute_observed(std::uint64_t budget, bool to_the_end) {
    CoreStop stop = CoreStop::Budget;
    for (std::uint64_t n = 0; n < budget; ++n) {
        std::uint32_t pc = cpu_.pc();
        bool thumb = cpu_.thumb();
        std::uint32_t word = 0;
        if (thumb) {
            std::uint16_t half = 0;
            if (const std::uint8_t *code = memory_.memory_at(pc, 2))
                std::memcpy(&half, code, 2);
            word = half;
        } else if (const std::uint8_t *code = memory_.memory_at(pc, 4)) {
            std::memcpy(&word, code, 4);
        }
        auto from = clock_.position();
        std::uint64_t before = instructions_;
        stop = run_core(1, to_the_end);
        if (instructions_ != before) {
            std::uint64_t cycles = cycles_since(from);
            for (auto *observer : observers_)
                observer->executed(pc, thumb, word, cycles);
        }
        if (entered_) {
            EnteredException e = *entered_;
            entered_.reset();
            for (auto *observer : observers_)
                observer->exception(e.kind, e.at, 0);
        }
        if (stop != CoreStop::Budget || slice_ended_ || (to_the_end && clock_.now() >= slice_until_))
            break;
    }
    return stop;
}

// The clock keeps picoseconds times MCLK exactly (time and remainder), so the difference is a
// whole number of cycles while the MCLK stays; across a change of the MCLK it is rounded. An
// instruction's few nanoseconds take 64-bit arithmetic; a credited loop's may need more.
std::uint64_t Executor::cycles_since(const Scheduler::Position &from) const {
    auto to = clock_.position();
    Time elapsed = to.now - from.now;
    if (elapsed < (Time{1} << 32) && to.remainder < (std::uint64_t{1} << 32) &&
        from.remainder < (std::uint64_t{1} << 32)) {
        std::uint64_t scaled = elapsed * to.mclk_hz + to.remainder;
        return scaled <= from.remainder ? 0 : (scaled - from.remainder + kSecond / 2) / kSecond;
    }
    __int128 scaled = static_cast<__int128>(elapsed) * to.mclk_hz + static_cast<__int128>(to.remainder) -
                      static_cast<__int128>(from.remainder);
    return scaled <= 0 ? 0 : static_cast<std::uint64_t>((scaled + kSecond / 2) / kSecond);
}

void Executor::add_observer(InstructionObserver &observer) {
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

void Executor::remove_observer(InstructionObserver &observer) { std::erase(observers_, &observer); }

// The clock during a run, up to the cycles the core has spent (see Arm7tdmi::cycles);
// `current` is 1 while an instruction runs, 0 before it.
void Executor::sync_clock(std::uint64_t current) {
    if (!in_instruction_)
        return;
    current_ = current;
    std::uint64_t target = core_.cycles();
    if (target > synced_) {
        clock_.advance_cycles(target - synced_);
        synced_ = target;
    }
}

void Executor::end_slice() {
    slice_ended_ = true;
    if (in_instruction_)
        core_.request_exit();
}

// A device access may have put an event before the slice's end or changed the clock's rate.
void Executor::after_device_access() {
    if (clock_.next_due() < slice_until_ || clock_.mclk() != slice_mclk_)
        end_slice();
}

// A step does what a run does at an instruction boundary (the due events, an interrupt), runs
// the instruction at the PC, and stands at the next boundary as a run stopped there would.
void Executor::step() {
    if (before_running_)
        before_running_();
    watch_hit_.reset();
    stop_requested_ = false;
    at_boundary();
    idle_ = false;
    take_interrupts();
    stepping_ = true;
    core_.set_loop_heads(false);
    execute(1, false);
    stepping_ = false;
    at_boundary();
    pass_at_ = cpu_.pc();
}

// ---- What the core asks -------------------------------------------------------------------------

std::optional<std::uint32_t> Executor::load(std::uint32_t address, unsigned size) {
    sync_clock(1);
    if (skipper_.watching())
        skipper_.device_read(memory_.pure_load(address));
    auto value = memory_.load(address, size);
    if (!value)
        abort_address_ = address;
    after_device_access();
    return value;
}

bool Executor::store(std::uint32_t address, std::uint32_t value, unsigned size) {
    sync_clock(1);
    bool done = memory_.store(address, value, size);
    if (!done)
        abort_address_ = address;
    after_device_access();
    return done;
}

// A run stops before the instruction, which a resumed run then completes; a step completes it
// at once and reports the access. A loop that touches a watched range is never skipped.
bool Executor::stop_before_access(std::uint32_t address, std::uint32_t size, bool write) {
    auto hit = watchpoints_.hit(address, size, write);
    if (!hit)
        return false;
    skipper_.device_read(false);
    if (watch_hit_ || (watch_pass_ && core_.executed() == 0 && !stepping_))
        return false;
    watch_hit_ = hit;
    if (stepping_)
        return false;
    watch_pass_at_ = cpu_.pc();
    return true;
}

bool Executor::stop_at(std::uint32_t address) {
    sync_clock(0);
    for (auto [it, end] = transient_.equal_range(address); it != end;) {
        if (it->second()) {
            mark(address, false);
            it = transient_.erase(it);
        } else {
            ++it;
        }
    }
    // Resuming where a stop was reported: the instruction there runs without stopping again;
    // what only watches the address has still heard of it.
    if (mark_pass_ && core_.executed() == 0)
        return false;
    bool stop = stop_requested_;
    if (auto w = watched_.find(address); w != watched_.end() && w->second())
        stop = watch_stop_ = true;
    if (park_address_ == address && !parked_) {
        parked_ = true;
        parked_until_ = clock_.now() + park_drain_;
    }
    if (park_address_ == address || stop_requested_)
        stop = true;
    if (target_ == address)
        stop = target_hit_ = true;
    if (!stepping_ && user_breakpoints_.count(address)) {
        breakpoint_hit_ = address;
        stop = true;
    }
    if (stop)
        pass_at_ = address;
    return stop;
}

bool Executor::loop_head(std::uint32_t target) {
    if (!skipper_.worth_watching(target))
        return false;
    loop_head_ = target;
    return true;
}

SwiClaim Executor::swi(std::uint32_t address, bool thumb) {
    if (!swi_claim_)
        return SwiClaim::Firmware;
    sync_clock(1);
    return swi_claim_(address, thumb);
}

void Executor::exception_entered(Exception e, std::uint32_t at) {
    sync_clock(1);
    if (exception_observer_)
        exception_observer_(e, at, cpu_.pc());
    if (!observers_.empty())
        entered_ = EnteredException{e, at};
}

// The core would fetch whatever the bus answers there; the nearest it can do is the prefetch
// abort, which the firmware's own handler then reports.
void Executor::no_code_at(std::uint32_t address) {
    log_.warn_once("fetch", "an instruction fetched at " + hex(address) +
                                ", where there is no memory to run from: prefetch abort entered");
}

std::optional<std::uint32_t> Executor::running_instruction() const {
    if (!in_instruction_)
        return std::nullopt;
    return cpu_.pc();
}

// ---- Loops the CPU only waits in ----------------------------------------------------------------

// At the head of a loop: one pass is run an instruction at a time and watched; when it proves
// that the passes to come are all the same, those that end before the next event or stop are
// credited at once, so the pass the event falls in runs for real and every event comes at the
// same instant and instruction as without skipping. False when the slice ends on the way, where
// it would have ended without the watching.
bool Executor::watch_loop_pass() {
    std::uint32_t head = *loop_head_;
    loop_head_.reset();
    core_.set_loop_heads(false);
    skipper_.start(head);
    const BusTiming::State before = core_.timing().state();
    std::uint64_t start = core_.cycles();
    for (;;) {
        if (slice_ended_ || stop_requested_ || idle_ || reset_requested_ || slice_budget() == 0 || interrupt_due()) {
            skipper_.abandon();
            return false;
        }
        std::uint32_t pc = cpu_.pc();
        const std::uint8_t *code = memory_.memory_at(pc, 4);
        std::uint32_t insn = 0;
        if (code)
            std::memcpy(&insn, code, 4);
        if (!code || !skipper_.add(pc, insn)) {
            skipper_.abandon();
            return true;
        }
        if (execute(1) != CoreStop::Budget) {
            skipper_.abandon();
            return false;
        }
        if (cpu_.pc() == head) {
            // The passes to come cost what this one did when it left the bus as it found it.
            std::uint64_t pass_cycles = core_.cycles() - start;
            auto loop = skipper_.finish();
            if (!loop)
                return true;
            if (auto write_shift = core_.timing().repeats(before, pass_cycles, start))
                skip_passes(*loop, pass_cycles, *write_shift);
            return true;
        }
    }
}

void Executor::skip_passes(const LoopSkipper::Loop &loop, std::uint64_t pass_cycles, std::uint64_t write_shift) {
    std::uint64_t passes = clock_.cycles_before(std::min(limit_, clock_.next_due())) / pass_cycles;
    if (loop.passes_left)
        passes = std::min<std::uint64_t>(passes, *loop.passes_left);
    if (!at_instruction_.empty()) {
        std::uint64_t first = at_instruction_.begin()->first;
        passes =
            std::min<std::uint64_t>(passes, first > instructions_ ? (first - instructions_) / loop.instructions : 0);
    }
    if (passes == 0)
        return;
    if (loop.passes_left)
        skipper_.apply_counter(static_cast<std::uint32_t>(passes));
    instructions_ += passes * loop.instructions;
    skipped_ += passes * loop.instructions;
    auto from = clock_.position();
    core_.spend(passes * pass_cycles);
    core_.timing().advance(passes * write_shift);
    clock_.advance_cycles(passes * pass_cycles);
    if (!observers_.empty()) {
        std::uint64_t cycles = cycles_since(from);
        for (auto *observer : observers_)
            observer->credited(passes * loop.instructions, cycles);
    }
}

// ---- Debugger: watchpoints and range steps ----------------------------------------------------

void Executor::set_timing_state(const TimingState &state) {
    core_.timing().set_state(state.bus);
    core_.set_cycles(state.cycles);
}

bool Executor::add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    if (!watchpoints_.add(kind, address, length))
        return false;
    core_.watch_pages(address, length, true);
    return true;
}

bool Executor::remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    if (!watchpoints_.remove(kind, address, length))
        return false;
    core_.watch_pages(address, length, false);
    return true;
}

Stop Executor::run_range(Time limit, std::uint32_t begin, std::uint32_t end) {
    core_.set_step_range(Arm7tdmi::StepRange{begin, end, psr::mode_of(cpu_.cpsr())});
    Stop stop = run(limit, nullptr, std::nullopt);
    core_.set_step_range(std::nullopt);
    return stop;
}

// ---- Exact positions ----------------------------------------------------------------------------

void Executor::at_instruction(std::uint64_t count, std::function<bool()> reached) {
    at_instruction_.emplace(count, std::move(reached));
}

// Other stops on the way (breakpoints, watchpoints) are passed over.
Stop Executor::run_to_instruction(std::uint64_t count, Time limit) {
    enum class Target { Waiting, Reached, Abandoned };
    auto target = std::make_shared<Target>(Target::Waiting);
    at_instruction(count, [target] {
        if (*target != Target::Waiting)
            return false;
        *target = Target::Reached;
        return true;
    });
    for (;;) {
        Stop stop = run(limit, nullptr, std::nullopt);
        if (*target == Target::Reached)
            return Stop::Breakpoint;
        if (stop == Stop::TimeUp || stop == Stop::Halted) {
            *target = Target::Abandoned;
            return stop;
        }
    }
}

// Where a run stands between instructions: the events due now, a reset one asked for, and the
// board's own work there.
void Executor::at_boundary() {
    clock_.run_due();
    if (reset_requested_)
        reset_board_();
    if (boundary_work_)
        boundary_work_();
}

// Runs the targets the CPU has come to; true if one stops the run.
bool Executor::fire_instruction_targets() {
    while (!at_instruction_.empty() && at_instruction_.begin()->first <= instructions_) {
        auto reached = std::move(at_instruction_.begin()->second);
        at_instruction_.erase(at_instruction_.begin());
        if (reached())
            instruction_stop_ = true;
    }
    bool stop = instruction_stop_;
    instruction_stop_ = false;
    return stop;
}

Executor::Machine Executor::machine() const {
    return {instructions_, skipped_,       idle_,           parked_,       waiting_for_host_,
            parked_until_, abort_address_, last_interrupt_, timing_state()};
}

void Executor::restore(const Machine &m) {
    instructions_ = m.instructions;
    skipped_ = m.skipped;
    idle_ = m.idle;
    parked_ = m.parked;
    waiting_for_host_ = m.waiting_for_host;
    parked_until_ = m.parked_until;
    abort_address_ = m.abort_address;
    last_interrupt_ = m.last_interrupt;
    set_timing_state(m.timing);
    reset_requested_ = false;
    at_instruction_.clear();
    skipper_.abandon();
    watch_hit_.reset();
    pass_at_.reset();
    watch_pass_at_.reset();
}

}  // namespace tarvo
