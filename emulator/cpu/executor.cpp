#include "cpu/executor.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/hex.h"
#include "cpu/arm_access.h"
#include "devices/intc.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kNoStop = 0xfffffffc;  // an address the CPU never reaches
constexpr std::uint32_t kI = 1u << 7, kF = 1u << 6, kThumb = 1u << 5;

void block_hook(uc_engine *, std::uint64_t address, std::uint32_t size, void *executor) {
    static_cast<Executor *>(executor)->on_block(static_cast<std::uint32_t>(address), size);
}
void code_hook(uc_engine *, std::uint64_t address, std::uint32_t, void *executor) {
    static_cast<Executor *>(executor)->on_code(static_cast<std::uint32_t>(address));
}
void interrupt_hook(uc_engine *, std::uint32_t number, void *executor) {
    static_cast<Executor *>(executor)->on_interrupt(number);
}

std::uint32_t key_of(std::uint32_t address) { return address; }
template <typename Value>
std::uint32_t key_of(const std::pair<const std::uint32_t, Value> &entry) {
    return entry.first;
}

}  // namespace

Executor::Executor(Cpu &cpu, Scheduler &clock, InterruptController &intc, std::function<void()> reset_board,
                   DeviceLog log)
    : cpu_(cpu), clock_(clock), intc_(intc),
      skipper_(cpu, [this](std::uint32_t begin, std::uint32_t end) { return hooked(begin, end); }),
      reset_board_(std::move(reset_board)), log_(std::move(log)),
      watchpoints_(
          cpu, [this](const WatchHit &hit, std::uint32_t pc) { return on_watch_hit(hit, pc); },
          [this](std::uint32_t address, unsigned size, bool write) {
              return instruction_accessing(address, size, write);
          }) {
    install_hooks();
}

void Executor::install_hooks() {
    uc_engine *uc = cpu_.engine();
    uc_hook hook;
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(block_hook), this, 1, 0),
             "installing the clock");
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(interrupt_hook), this, 1, 0),
             "installing the exception hook");
}

void Executor::reset() {
    idle_ = reset_requested_ = false;
    parked_ = waiting_for_host_ = false;
    resume_at_.reset();
    pending_exception_.reset();
    skip_breakpoint_at_.reset();
}

void Executor::drop_translations(std::uint32_t address, std::uint64_t size) {
    std::uint64_t begin = address, end = std::min<std::uint64_t>(begin + size, std::uint64_t{1} << 32);
    uc_ctl_remove_cache(cpu_.engine(), begin, end);
}

// A code hook reaches only blocks translated after it was added: drop any translation of the
// address so the next pass through it sees the hook.
uc_hook Executor::hook_code_at(std::uint32_t address) {
    uc_hook hook;
    check_uc(uc_hook_add(cpu_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(code_hook), this,
                         std::uint64_t{address}, std::uint64_t{address}),
             "installing a breakpoint");
    drop_translations(address, 4);
    return hook;
}

void Executor::add_stop_address(std::uint32_t address) {
    if (stop_addresses_.insert(address).second)
        hook_code_at(address);
}

void Executor::watch(std::uint32_t address, std::function<bool()> reached) {
    watched_[address] = std::move(reached);
    add_stop_address(address);
}

void Executor::watch_until(std::uint32_t address, std::function<bool()> reached) {
    transient_.emplace(address, TransientWatch{hook_code_at(address), std::move(reached)});
}

void Executor::set_park(std::uint32_t address, Time drain) {
    park_address_ = address;
    park_drain_ = drain;
    add_stop_address(address);
}

void Executor::park_here(Time drain) {
    parked_ = true;
    parked_until_ = clock_.now() + drain;
    stop_requested_ = true;
    uc_emu_stop(cpu_.engine());
}

void Executor::set_breakpoint(std::uint32_t address, bool on) {
    auto it = user_breakpoints_.find(address);
    if (on && it == user_breakpoints_.end()) {
        user_breakpoints_.emplace(address, hook_code_at(address));
    } else if (!on && it != user_breakpoints_.end()) {
        uc_hook_del(cpu_.engine(), it->second);
        user_breakpoints_.erase(it);
    }
}

// ---- Running ----------------------------------------------------------------------------------

Stop Executor::run(Time limit, const std::function<bool()> *done, std::optional<std::uint32_t> target) {
    if (target)
        add_stop_address(*target);
    target_ = target;
    target_hit_ = watch_stop_ = left_range_ = false;
    breakpoint_hit_.reset();
    if (watch_hit_ && watch_stopped_at_ == cpu_.pc())
        watchpoints_.pass_at(cpu_.pc());
    watch_hit_.reset();
    instruction_stop_ = false;
    limit_ = limit;
    if (before_running_)
        before_running_();
    end_block_if_moved();
    for (;;) {
        if (!inside_)
            at_boundary();
        if (fire_instruction_targets())
            return Stop::Breakpoint;
        if (done && (*done)())
            return Stop::Condition;
        if (target_hit_ || breakpoint_hit_ || watch_stop_)
            return Stop::Breakpoint;
        if (watch_hit_) {
            watch_stopped_at_ = cpu_.pc();
            return Stop::Watchpoint;
        }
        if (left_range_)
            return Stop::LeftRange;
        if (parked_ && clock_.now() >= parked_until_)
            return Stop::Halted;
        if (clock_.now() >= limit)
            return Stop::TimeUp;
        if (inside_) {
            continue_inside();
            continue;
        }
        if (parked_) {
            // Parked for good: the CPU does nothing more, while the devices finish what they
            // were doing (the report leaving the console).
            clock_.advance_to(std::min({clock_.next_due(), parked_until_, limit}));
            continue;
        }
        if (waiting_for_host_) {
            waiting_for_host_ = false;
            clock_.advance_to(std::min(clock_.next_due(), limit));
            continue;
        }
        if (idle_) {
            if (intc_.irq_request() || intc_.fiq_request()) {
                idle_ = false;
            } else {
                clock_.advance_to(std::min(clock_.next_due(), limit));
                continue;
            }
        }
        take_interrupts();
        execute_slice(limit);
    }
}

void Executor::take_interrupts() {
    std::uint32_t cpsr = cpu_.cpsr();
    if (intc_.fiq_request() && !(cpsr & kF)) {
        enter(Exception::Fiq, cpu_.pc(), intc_.acknowledge_fiq());
    } else if (intc_.irq_request() && !(cpsr & kI)) {
        enter(Exception::Irq, cpu_.pc(), intc_.acknowledge_irq());
    }
}

void Executor::enter(Exception e, std::uint32_t at, std::uint32_t vector) {
    cpu_.enter(e, at, vector);
    if (exception_observer_)
        exception_observer_(e, at, cpu_.pc());
}

uc_err Executor::start_engine(std::size_t count) {
    in_engine_ = true;
    uc_err err = uc_emu_start(cpu_.engine(), cpu_.resume_address(), kNoStop, 0, count);
    in_engine_ = false;
    return err;
}

void Executor::execute_slice(Time limit) {
    limit_ = limit;
    stop_requested_ = false;
    std::uint32_t pc = cpu_.pc();
    // A breakpoint just reported is passed over only when the CPU resumes right there.
    if (skip_breakpoint_at_ != pc)
        skip_breakpoint_at_.reset();
    stop_at_.reset();
    thumb_code_ |= cpu_.thumb();
    uc_err err = start_engine(0);
    watchpoints_.undo_stopped_store();
    // A stop asked for by a hook leaves the block it was asked in unexecuted, but the engine
    // does not always bring the PC up to date across chained blocks: set it.
    if (stop_at_ && !pending_exception_ && err == UC_ERR_OK)
        cpu_.set_pc(*stop_at_);
    note_stop_inside();
    finish_block_work();
    enter_trapped_exception(err);
}

void Executor::at_block_end(std::function<void()> work) {
    block_end_work_.push_back(std::move(work));
    stop_requested_ = true;
}

void Executor::finish_block_work() {
    auto work = std::move(block_end_work_);
    block_end_work_.clear();
    for (auto &w : work)
        w();
}

void Executor::data_abort(std::uint32_t address, unsigned size, bool write) {
    pending_exception_ = {Exception::DataAbort, instruction_accessing(address, size, write)};
    uc_emu_stop(cpu_.engine());
}

// Inside a block the engine has brought the registers up to the instruction that accesses
// memory, but the PC only to the block's start.
std::uint32_t Executor::instruction_accessing(std::uint32_t address, unsigned size, bool write) const {
    std::uint32_t start = cpu_.pc();
    if (cpu_.thumb() || block_.address != start || block_.size == 0)
        return start;
    std::vector<std::uint32_t> code(block_.size / 4);
    if (uc_mem_read(cpu_.engine(), start, code.data(), 4 * code.size()) != UC_ERR_OK)
        return start;
    CoreRegisters regs{};
    for (unsigned n = 0; n < 16; ++n)
        regs[n] = cpu_.r(n);
    // The block's accesses come in order: this one is made by the last instruction found, if it
    // has accesses left (a load or store multiple), or by a later one.
    std::size_t first = located_left_ ? located_ : located_ + (located_ < code.size() && block_seen_ ? 1 : 0);
    auto index = tarvo::instruction_accessing(code, start, first, address, size, write, regs, cpu_.cpsr());
    if (!index)
        return start;
    if (*index != located_ || !located_left_ || !block_seen_)
        located_left_ = access_count(code[*index]);
    located_ = *index;
    --located_left_;
    block_seen_ = true;
    return start + 4 * static_cast<std::uint32_t>(*index);
}

// A step at a block boundary does what a run does there (the due events, an interrupt) and
// enters the block at the PC; inside a block it only runs the next instruction.
void Executor::step() {
    if (before_running_)
        before_running_();
    watch_hit_.reset();
    end_block_if_moved();
    if (!inside_) {
        at_boundary();
        idle_ = false;
        take_interrupts();
        entering_ = true;
    }
    step_inside();
    skip_breakpoint_at_ = cpu_.pc();
}

// The instruction at the PC, inside block_ (or entering it: its count and cycles are the
// block's). Leaving the block, or an exception, ends it.
void Executor::step_inside() {
    // The engine counts instructions with a hook, which code translated for a run lacks: a
    // counted step through such code would never end. The step runs only the code at the PC.
    drop_translations(cpu_.pc(), 4);
    stepping_ = true;
    std::uint32_t pc = cpu_.pc();
    if (!entering_ && pc == block_.address)
        located_ = 0, located_left_ = 0, block_seen_ = false;
    step_blocks_ = 0;
    step_left_at_.reset();
    uc_err err = start_engine(1);
    stepping_ = false;
    if (step_left_at_ && !pending_exception_ && err == UC_ERR_OK)
        cpu_.set_pc(*step_left_at_);
    if (entering_) {
        // No block was started (the engine stopped at once): the instruction counts alone.
        entering_ = false;
        enter_block(pc, cpu_.thumb() ? 2u : 4u);
        stand_inside(block_first_);
    }
    std::uint32_t next = cpu_.pc();
    bool trapped = pending_exception_ || err != UC_ERR_OK;
    std::uint64_t at = block_first_ + (next - block_.address) / instruction_bytes();
    if (inside_ && !trapped && next > block_.address && next < block_.address + block_.size && at < instructions_)
        stand_inside(at);
    else
        inside_.reset();
    finish_block_work();
    enter_trapped_exception(err);
}

// After the engine stopped: enters the exception an instruction raised, if any.
void Executor::enter_trapped_exception(uc_err err) {
    if (resume_at_) {
        cpu_.set_pc(*resume_at_);
        resume_at_.reset();
    } else if (pending_exception_) {
        auto e = *pending_exception_;
        pending_exception_.reset();
        enter(e.kind, e.address);
    } else if (err != UC_ERR_OK) {
        handle_fault(err);
    }
}

void Executor::handle_fault(uc_err err) {
    std::uint32_t pc = cpu_.pc();
    switch (err) {
    case UC_ERR_INSN_INVALID:
        enter(Exception::Undefined, pc);
        return;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
        // The core would fetch whatever the bus answers there; the nearest it can do is the
        // prefetch abort, which the firmware's own handler then reports.
        log_.warn_once("fetch", "an instruction fetched at " + hex(pc) +
                                    ", where there is no memory to run from: prefetch abort entered");
        enter(Exception::PrefetchAbort, pc);
        return;
    default:
        throw std::runtime_error("CPU engine stopped at " + hex(pc) + ": " + uc_strerror(err));
    }
}

// ---- Engine hooks -------------------------------------------------------------------------------

bool Executor::interrupt_due() {
    if (!interrupts_changed_ && !intc_.irq_request() && !intc_.fiq_request())
        return false;
    interrupts_changed_ = false;
    std::uint32_t cpsr = cpu_.cpsr();
    return (intc_.irq_request() && !(cpsr & kI)) || (intc_.fiq_request() && !(cpsr & kF));
}

void Executor::on_block(std::uint32_t address, std::uint32_t size) {
    watchpoints_.on_block();
    if (stepping_) {
        // The engine counts a step's instruction only in code translated for the step: from the
        // next block on (one translated before), it would run on.
        if (step_blocks_++ > 0) {
            step_left_at_ = address;
            uc_emu_stop(cpu_.engine());
        } else if (entering_) {
            entering_ = false;
            enter_block(address, size);
            stand_inside(block_first_);
        }
        return;
    }
    if (resuming_ && adopt_rest_of_block(address, size))
        return;
    if (step_range_ && outside_range(address))
        left_range_ = true;
    if (interrupt_due() || idle_ || stop_requested_ || reset_requested_ || left_range_ ||
        clock_.now() >= std::min(limit_, clock_.next_due())) {
        stop_at_ = address;
        skipper_.abandon();
        uc_emu_stop(cpu_.engine());
        return;
    }
    if (fast_forward_)
        skip_waiting(address, size);
    enter_block(address, size);
    if (target_in_block()) {
        // Entered, not run: the CPU stands before its first instruction.
        stand_inside(block_first_);
        stop_at_ = address;
        skipper_.abandon();
        uc_emu_stop(cpu_.engine());
    }
}

void Executor::enter_block(std::uint32_t address, std::uint32_t size) {
    block_ = {address, size};
    located_ = 0, located_left_ = 0, block_seen_ = false;
    block_first_ = instructions_;
    std::uint64_t count = size / instruction_bytes();
    instructions_ += count;
    clock_.advance_cycles(count * kCyclesPerInstruction);
}

void Executor::on_code(std::uint32_t address) {
    for (auto [it, end] = transient_.equal_range(address); it != end;) {
        if (it->second.reached()) {
            uc_hook_del(cpu_.engine(), it->second.hook);
            it = transient_.erase(it);
        } else {
            ++it;
        }
    }
    if (skip_breakpoint_at_ == address) {
        skip_breakpoint_at_.reset();
        passing_ = Passing{address, instructions_};
        return;
    }
    if (passing_again(address))
        return;
    bool stop = false;
    if (step_range_ && outside_range(address))
        stop = left_range_ = true;
    if (auto w = watched_.find(address); w != watched_.end() && w->second())
        stop = watch_stop_ = true;
    if (park_address_ == address && !parked_) {
        parked_ = true;
        parked_until_ = clock_.now() + park_drain_;
    }
    if (park_address_ == address)
        stop = true;
    if (target_ == address)
        stop = target_hit_ = true;
    if (!stepping_ && user_breakpoints_.count(address)) {
        breakpoint_hit_ = address;
        stop = true;
    }
    if (stop) {
        stop_requested_ = true;
        stop_at_ = address;
        stopped_inside_ = !stepping_;
        skip_breakpoint_at_ = address;
        uc_emu_stop(cpu_.engine());
    }
}

// At the head of a verified loop: credits the passes that end before the next event or stop,
// so the pass the event falls in runs for real and every event comes at the same instant and
// instruction as without skipping. A counter loop keeps at least its last pass too.
void Executor::skip_waiting(std::uint32_t address, std::uint32_t size) {
    bool backward = address <= last_block_;
    last_block_ = address;
    auto loop = skipper_.at_block(address, size, backward);
    if (!loop)
        return;
    std::uint64_t pass_cycles = loop->instructions * kCyclesPerInstruction;
    std::uint64_t passes = clock_.cycles_before(std::min(limit_, clock_.next_due())) / pass_cycles;
    if (loop->passes_left)
        passes = std::min<std::uint64_t>(passes, *loop->passes_left);
    if (!at_instruction_.empty())
        passes = std::min<std::uint64_t>(
            passes, at_instruction_.begin()->first > instructions_
                        ? (at_instruction_.begin()->first - instructions_) / loop->instructions
                        : 0);
    if (passes == 0)
        return;
    if (loop->passes_left)
        skipper_.apply_counter(static_cast<std::uint32_t>(passes));
    instructions_ += passes * loop->instructions;
    skipped_ += passes * loop->instructions;
    clock_.advance_cycles(passes * pass_cycles);
}

// Thumb instructions take two bytes. The engine is asked for the state only once Thumb code is
// known to be there: the image has some, or a run started in Thumb state.
unsigned Executor::instruction_bytes() const {
    if (!thumb_code_)
        return 4;
    std::size_t mode = 0;
    uc_query(cpu_.engine(), UC_QUERY_MODE, &mode);
    return (mode & UC_MODE_THUMB) ? 2 : 4;
}

bool Executor::hooked(std::uint32_t begin, std::uint32_t end) const {
    auto any_in = [&](const auto &addresses) {
        auto it = addresses.lower_bound(begin);
        return it != addresses.end() && key_of(*it) < end;
    };
    bool range_end_in = step_range_ && step_range_->end >= begin && step_range_->end < end;
    return any_in(stop_addresses_) || any_in(user_breakpoints_) || any_in(watched_) || any_in(transient_) ||
           range_end_in;
}

// Unicorn's exception numbers for ARM: 1 undefined instruction, 2 SWI, 3 prefetch abort,
// 4 data abort, 7 breakpoint (not an ARMv4T instruction: taken as undefined).
void Executor::on_interrupt(std::uint32_t number) {
    std::uint32_t pc = cpu_.pc();
    switch (number) {
    case 2:
        if (!claimed_by_host(pc))
            pending_exception_ = {Exception::Swi, pc - (cpu_.thumb() ? 2 : 4)};
        break;
    case 3:
        pending_exception_ = {Exception::PrefetchAbort, pc};
        break;
    case 4:
        pending_exception_ = {Exception::DataAbort, pc};
        break;
    default:
        pending_exception_ = {Exception::Undefined, pc};
        break;
    }
    uc_emu_stop(cpu_.engine());
}

// ---- Debugger: watchpoints and range steps ----------------------------------------------------

bool Executor::add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    return watchpoints_.add(kind, address, length);
}

bool Executor::remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
    return watchpoints_.remove(kind, address, length);
}

// A run stops at the instruction, which is then run again from its start; a step completes it.
// A loop that touches a watched range is never skipped, so every pass is seen.
bool Executor::on_watch_hit(const WatchHit &hit, std::uint32_t pc) {
    skipper_.device_read(false);
    if (watch_hit_)
        return false;
    watch_hit_ = hit;
    if (stepping_)
        return false;
    stop_at_ = pc;
    stopped_inside_ = true;
    return true;
}

// Every hook at an address is called for each pass: the pass that passes over a breakpoint
// passes over all of that address's hooks.
bool Executor::passing_again(std::uint32_t address) {
    if (passing_ && passing_->address == address && passing_->instructions == instructions_)
        return true;
    passing_.reset();
    return false;
}

bool Executor::outside_range(std::uint32_t address) const {
    constexpr std::uint32_t kModeMask = 0x1f;
    return (address < step_range_->begin || address >= step_range_->end) &&
           (cpu_.cpsr() & kModeMask) == step_range_->mode;
}

Stop Executor::run_range(Time limit, std::uint32_t begin, std::uint32_t end) {
    constexpr std::uint32_t kModeMask = 0x1f;
    step_range_ = StepRange{begin, end, cpu_.cpsr() & kModeMask, hook_code_at(end)};
    Stop stop = run(limit, nullptr, std::nullopt);
    uc_hook_del(cpu_.engine(), step_range_->end_hook);
    step_range_.reset();
    return stop;
}

// `pc` is past the SWI: 4 bytes in ARM state, 2 in Thumb state.
bool Executor::claimed_by_host(std::uint32_t pc) {
    if (!swi_claim_)
        return false;
    bool thumb = cpu_.cpsr() & kThumb;
    std::uint32_t swi = pc - (thumb ? 2 : 4);
    switch (swi_claim_(swi, thumb)) {
    case SwiClaim::Firmware: return false;
    case SwiClaim::Done: resume_at_ = pc; break;
    case SwiClaim::Retry:
        resume_at_ = swi;
        waiting_for_host_ = true;
        break;
    }
    return true;
}

}  // namespace tarvo

namespace tarvo {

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

// Where a run stands at a block boundary: the events due now, a reset one asked for, and the
// board's own work there.
void Executor::at_boundary() {
    clock_.run_due();
    if (reset_requested_)
        reset_board_();
    if (boundary_work_)
        boundary_work_();
}

// Whether the next instruction target lies in the block just entered.
bool Executor::target_in_block() const {
    return !at_instruction_.empty() && at_instruction_.begin()->first < instructions_;
}

// Runs the targets the CPU has come to (inside its block: at a boundary the block is entered
// first); true if one stops the run.
bool Executor::fire_instruction_targets() {
    auto come_to = [this](std::uint64_t count) { return inside_ ? count <= *inside_ : count < instructions_; };
    while (!at_instruction_.empty() && come_to(at_instruction_.begin()->first)) {
        auto reached = std::move(at_instruction_.begin()->second);
        at_instruction_.erase(at_instruction_.begin());
        if (reached())
            instruction_stop_ = true;
    }
    bool stop = instruction_stop_;
    instruction_stop_ = false;
    return stop;
}

// After the engine stopped: a hook's stop inside the block leaves the CPU there, with the
// block's count and cycles already taken.
void Executor::note_stop_inside() {
    if (!stopped_inside_)
        return;
    stopped_inside_ = false;
    if (!stop_at_ || pending_exception_ || *stop_at_ < block_.address || *stop_at_ >= block_.address + block_.size)
        return;
    std::uint64_t at = block_first_ + (*stop_at_ - block_.address) / instruction_bytes();
    if (at < instructions_)
        stand_inside(at);
}

// A loop pass watched across the stop would miss the instructions run inside: it is given up.
void Executor::stand_inside(std::uint64_t at) {
    skipper_.abandon();
    inside_ = at;
    inside_pc_ = static_cast<std::uint32_t>(block_.address + (at - block_first_) * instruction_bytes());
}

void Executor::end_block_here() {
    if (!inside_)
        return;
    instructions_ = *inside_;
    inside_.reset();
    step_rest_ = false;
}

void Executor::end_block_if_moved() {
    if (inside_ && cpu_.pc() != inside_pc_)
        end_block_here();
}

// The rest of the block the CPU stands in: stepped up to an instruction target inside it, or
// run by the engine as the rest of the same block.
void Executor::continue_inside() {
    bool target_inside = !at_instruction_.empty() && at_instruction_.begin()->first < instructions_;
    if (target_inside || step_rest_) {
        step_inside();
        step_rest_ = step_rest_ && inside_.has_value();
        return;
    }
    resuming_ = true;
    execute_slice(limit_);
    resuming_ = false;
}

// The engine's block from the PC is the rest of block_ when it ends where block_ ends; it then
// runs as such (no boundary here). Otherwise the rest is stepped.
bool Executor::adopt_rest_of_block(std::uint32_t address, std::uint32_t size) {
    resuming_ = false;
    std::uint64_t count = size / instruction_bytes();
    if (!inside_ || *inside_ + count != instructions_) {
        step_rest_ = true;
        stop_at_ = address;
        uc_emu_stop(cpu_.engine());
        return true;
    }
    block_ = {address, size};
    located_ = 0, located_left_ = 0, block_seen_ = false;
    block_first_ = *inside_;
    inside_.reset();
    return true;
}

void Executor::restart(std::uint64_t instructions, std::uint64_t skipped) {
    instructions_ = instructions;
    skipped_ = skipped;
    inside_.reset();
    at_instruction_.clear();
    step_rest_ = resuming_ = entering_ = stopped_inside_ = false;
    skipper_.abandon();
    last_block_ = 0;
    watch_hit_.reset();
    passing_.reset();
}

void Executor::suspend_breakpoints(bool suspended) {
    if (suspended) {
        for (auto &[address, hook] : user_breakpoints_)
            uc_hook_del(cpu_.engine(), hook);
        suspended_ = std::move(user_breakpoints_);
        user_breakpoints_.clear();
        return;
    }
    for (const auto &entry : suspended_)
        user_breakpoints_.emplace(entry.first, hook_code_at(entry.first));
    suspended_.clear();
}

}  // namespace tarvo
