// The board's history: exact positions, save states and going back. Every run from a checkpoint
// with the same inputs is the same run, so any earlier moment is reached again by restoring the
// checkpoint before it and running from there.
#include <algorithm>
#include <set>

#include "board.h"
#include "core/address_map.h"
#include "core/elf.h"
#include "core/state_io.h"
#include "devices/panel.h"
#include "replay/digest.h"
#include "cpu/cpu_registers.h"
#include "replay/state_file.h"

namespace tarvo {

// ---- The start of the history -------------------------------------------------------------------

void Board::begin_history() {
    history_.clear();
    checkpoints_.clear();
}

// At the first run or step after the reset, when memory and the CPU are as they start out.
void Board::take_history_start() {
    if (!checkpoints_.first())
        take_checkpoint();
}

void Board::replay_history(std::vector<TimedInput> inputs) {
    for (auto &input : inputs)
        receive_at(input.at, std::move(input.input));
}

namespace {

// Running again to go back, or to a saved state's moment, is no part of the run the instruments
// (a profiler, a coverage) observe.
class Unobserved {
public:
    explicit Unobserved(Executor &executor) : executor_(executor), saved_(executor.swap_observers({})) {}
    ~Unobserved() { executor_.swap_observers(std::move(saved_)); }
    Unobserved(const Unobserved &) = delete;
    Unobserved &operator=(const Unobserved &) = delete;

private:
    Executor &executor_;
    std::vector<InstructionObserver *> saved_;
};

}  // namespace

void Board::rewound() {
    for (const auto &listener : rewind_listeners_)
        listener();
}

// From the nearest checkpoint, quietly, to just before instruction `count`. With `lay`,
// checkpoints are laid on the way, at 4096 instructions before the target and 4, 16 and 64
// times that, so that the steps back that follow start from one close by: a run of steps back
// costs about one run from the checkpoint.
void Board::go_to_instruction(std::uint64_t count, bool lay) {
    constexpr std::uint64_t kNearest = 4096, kLaid = 4;
    Unobserved unobserved(executor_);
    auto observer = std::exchange(input_observer_, nullptr);
    restore(*checkpoints_.at_or_before(count), true);
    executor_.suspend_breakpoints(true);
    for (std::uint64_t k = lay ? kLaid : 0; k-- > 0;) {
        std::uint64_t before = kNearest << (2 * k);
        if (count < before || count - before <= instructions())
            continue;
        if (executor_.run_to_instruction(count - before, kNever) != Stop::Breakpoint)
            break;
        checkpoints_.add(checkpoint(), now());
    }
    executor_.run_to_instruction(count, kNever);
    executor_.suspend_breakpoints(false);
    quiet_ = false;
    input_observer_ = std::move(observer);
    rewound();
}

Stop Board::run_to_instruction(std::uint64_t count) { return executor_.run_to_instruction(count, kNever); }

// ---- Digests --------------------------------------------------------------------------------------

std::uint64_t Board::identity() const { return Digest().add(identity_).add(entry_psr_).value(); }

std::uint64_t Board::state_digest() {
    Digest d;
    Moment at = moment();
    d.add(identity()).add(at.time).add(at.instruction).add(at.inside_block);
    for (unsigned n = 0; n < cpu_register_count(); ++n)
        d.add(read_cpu_register(cpu_, n).value_or(0));
    for (std::span<const std::uint8_t> region : memory_regions())
        d.add(region);
    std::set<Device *> seen;
    for (const auto &w : bus_.windows()) {
        if (!seen.insert(w.device).second)
            continue;
        d.add(w.device->name());
        for (const RegisterInfo &reg : w.device->registers())
            if (w.device->pure_read(reg.offset))
                d.add(w.device->read(reg.offset, 4));
    }
    d.add(panel_->pixels()).add(console_);
    // Under the board's timing, what the bus holds that makes the time of what comes next:
    // open rows, cached lines and buffered writes (as cycles still to go). The fixed timing
    // holds nothing.
    if (timing_mode_ == TimingMode::Board) {
        const BusTiming::State &bus = executor_.timing().state();
        std::uint64_t cycles = executor_.timing_state().cycles;
        for (std::uint32_t row : bus.open_row)
            d.add(row);
        for (std::uint32_t k = 0; k < bus.writes; ++k)
            d.add(bus.write_done[k] - std::min(bus.write_done[k], cycles));
        for (std::uint32_t line : bus.cache.line)
            d.add(line);
        d.add(std::span<const std::uint8_t>(bus.cache.age));
    }
    return d.value();
}

// ---- Save states ----------------------------------------------------------------------------------

void Board::save_state(const std::filesystem::path &file) {
    write_state_file(file, {identity(), moment(), state_digest(), history_, state_file_machine()});
}

// Inputs to come that the state already holds (up to its moment) are dropped: the same script
// given again with the state does not come twice.
void Board::load_state(const std::filesystem::path &file) {
    SavedState state = read_state_file(file);
    if (state.identity != identity())
        throw LoadError(file.string() + ": the save state was made for another firmware image, other assets or "
                                        "another entry mode");
    Checkpoint before = checkpoint();
    const std::string console = console_.kept();
    const std::size_t sent = console_.size();
    auto refuse = [&](const std::string &why) {
        restore_machine(checkpoints_.copy_back(before, memory_regions()));
        console_.restore(console, sent);
        throw LoadError(file.string() + ": " + why);
    };
    try {
        restore_state_file_machine(state.machine);
    } catch (const StateError &e) {
        refuse(std::string("damaged save state: the machine it holds cannot be: ") + e.what());
    }
    if (moment() != state.at || state_digest() != state.digest)
        refuse("the machine it holds is not the one saved (its digest differs): it was saved by another build of "
               "the emulator, or edited");
    inputs_at_time_.erase(inputs_at_time_.begin(), inputs_at_time_.upper_bound(state.at.time));
    auto last = state.at.inside_block ? inputs_at_instruction_.upper_bound(state.at.instruction)
                                      : inputs_at_instruction_.lower_bound(state.at.instruction);
    inputs_at_instruction_.erase(inputs_at_instruction_.begin(), last);
    history_ = std::move(state.inputs);
    checkpoints_.clear();
    take_checkpoint();
    if (console_sink_)
        for (char byte : console_.kept())
            console_sink_(static_cast<std::uint8_t>(byte));
    rewound();
}

// ---- Going back -----------------------------------------------------------------------------------

Board::Reverse Board::reverse_step() {
    std::uint64_t here = instructions();
    const Checkpoint *first = checkpoints_.first();
    if (!first || here <= first->at.instruction)
        return Reverse::NoHistory;
    // A step back right after one is the second of a row of them: checkpoints are laid then.
    go_to_instruction(here - 1, last_step_back_ == here);
    last_step_back_ = here - 1;
    return Reverse::Done;
}

// Running again from the checkpoint before `end` up to it: the last stop of a breakpoint or
// watchpoint on the way, before `here`.
std::optional<std::uint64_t> Board::last_stop_before(std::uint64_t end, std::uint64_t here,
                                                     std::optional<WatchHit> &watch) {
    std::optional<std::uint64_t> last;
    bool arrived = false;
    executor_.at_instruction(end, [&arrived] { return arrived = true; });
    while (!arrived) {
        Stop stop = executor_.run(kNever, nullptr, std::nullopt);
        if (((stop == Stop::Breakpoint && breakpoint_hit()) || stop == Stop::Watchpoint) && instructions() < here) {
            last = instructions();
            watch = stop == Stop::Watchpoint ? watch_hit() : std::nullopt;
        }
        if (stop == Stop::Halted || stop == Stop::TimeUp)
            break;
    }
    return last;
}

// One checkpoint interval at a time, the nearest first: each run from a checkpoint notes every
// stop up to where the one before began. A watchpoint stop is reported again as one: going
// back, the first watched access met is the one before it, even the one just reported and
// stepped over.
Board::Reverse Board::reverse_continue() {
    const std::uint64_t here = instructions();
    const Checkpoint *first = checkpoints_.first();
    if (!first)
        return Reverse::NoHistory;
    Unobserved unobserved(executor_);
    auto observer = std::exchange(input_observer_, nullptr);
    std::optional<std::uint64_t> last;
    std::optional<WatchHit> last_watch;
    for (std::uint64_t end = here; !last;) {
        const Checkpoint *from = checkpoints_.before(end);
        if (!from)
            break;
        std::uint64_t start = from->at.instruction;
        restore(*from, true);
        last = last_stop_before(end, here, last_watch);
        end = start;
    }
    quiet_ = false;
    input_observer_ = std::move(observer);
    if (!last) {
        go_to_instruction(checkpoints_.first()->at.instruction, false);
        return Reverse::NoHistory;
    }
    go_to_instruction(*last, false);
    if (last_watch)
        executor_.stand_at_watch(*last_watch);
    return Reverse::Done;
}

}  // namespace tarvo
