// The board's history: exact positions, save states and going back. Every run from the start of
// the history with the same inputs is the same run, so any earlier moment is reached again by
// running from there (see replay/state_file.h).
#include <algorithm>
#include <set>

#include "board.h"
#include "core/address_map.h"
#include "core/elf.h"
#include "devices/buttons.h"
#include "devices/keypad.h"
#include "devices/panel.h"
#include "gdb/gdb_registers.h"
#include "replay/digest.h"
#include "replay/history_start.h"
#include "replay/register_names.h"
#include "replay/state_file.h"

namespace tarvo {

namespace {

struct Region {
    std::uint32_t base, size;
};
constexpr Region kMemory[] = {{map::kRomBase, map::kRomSize}, {map::kRamBase, map::kRamSize}, {map::kSramBase, map::kSramSize}};

}  // namespace

// ---- The start of the history -------------------------------------------------------------------

void Board::begin_history() {
    if (!start_)
        start_ = std::make_unique<HistoryStart>();
    for (unsigned n = 0; n < kInputCount; ++n) {
        auto input = static_cast<Input>(n);
        start_->held[n] = is_key(input) ? keypad_->key_down(index_of(input)) : buttons_->button_down(index_of(input));
    }
    start_->bounce = bounce_;
    start_->taken = false;
    history_.clear();
}

// At the first run or step after the reset: memory, the CPU and the clock as they start out.
void Board::take_history_start() {
    HistoryStart &s = *start_;
    if (s.taken)
        return;
    s.taken = true;
    std::vector<std::uint8_t> *copies[] = {&s.rom, &s.ram, &s.sram};
    for (std::size_t k = 0; k < std::size(kMemory); ++k) {
        const std::uint8_t *p = memory_.memory_at(kMemory[k].base, kMemory[k].size);
        copies[k]->assign(p, p + kMemory[k].size);
    }
    s.cpu = cpu_.state();
    s.timing = executor_.timing_state();
    s.clock = scheduler_.position();
    s.instructions = executor_.instructions();
    s.skipped = executor_.skipped_instructions();
    s.console = console_.size();
}

// The board as it stood at the start of its history, with the inputs since then to come again
// (and the ones still to come as they were). Running quietly, the console's sink hears nothing.
void Board::return_to_start(bool quietly) {
    take_history_start();
    HistoryStart &s = *start_;
    keypad_->set_bounce(false);
    buttons_->set_bounce(false);
    for (unsigned n = 0; n < kInputCount; ++n) {
        auto input = static_cast<Input>(n);
        if (is_key(input))
            keypad_->set_key(index_of(input), s.held[n]);
        else
            buttons_->set_button(index_of(input), s.held[n]);
    }
    bounce_ = s.bounce;
    keypad_->set_bounce(s.bounce);
    buttons_->set_bounce(s.bounce);
    reset_parts();
    const std::vector<std::uint8_t> *copies[] = {&s.rom, &s.ram, &s.sram};
    for (std::size_t k = 0; k < std::size(kMemory); ++k)
        std::copy(copies[k]->begin(), copies[k]->end(), memory_.memory_at(kMemory[k].base, kMemory[k].size));
    cpu_.state() = s.cpu;
    executor_.set_timing_state(s.timing);
    scheduler_.set_position(s.clock);
    executor_.restart(s.instructions, s.skipped);
    console_.resize(std::min(console_.size(), s.console));
    quiet_ = quietly;
    replay_history(std::move(history_));
    history_.clear();
    for (const auto &pending : inputs_at_instruction_)
        watch_instruction(pending.first);
}

void Board::replay_history(std::vector<TimedInput> inputs) {
    for (auto &input : inputs)
        receive_at(input.at, std::move(input.input));
}

// With the history's inputs to come, from its start to just before instruction `count`.
void Board::go_to_instruction(std::uint64_t count) {
    auto observer = std::exchange(input_observer_, nullptr);
    return_to_start(true);
    executor_.suspend_breakpoints(true);
    executor_.run_to_instruction(count, kNever);
    executor_.suspend_breakpoints(false);
    quiet_ = false;
    input_observer_ = std::move(observer);
}

Stop Board::run_to_instruction(std::uint64_t count) { return executor_.run_to_instruction(count, kNever); }

// ---- Digests --------------------------------------------------------------------------------------

std::uint64_t Board::identity() const { return Digest().add(identity_).add(entry_psr_).value(); }

std::uint64_t Board::state_digest() {
    Digest d;
    Moment at = moment();
    d.add(identity()).add(at.time).add(at.instruction).add(at.inside_block);
    for (unsigned n = 0; n < register_count(); ++n)
        d.add(read_gdb_register(cpu_, n).value_or(0));
    for (const Region &r : kMemory)
        d.add(std::span<const std::uint8_t>(memory_.memory_at(r.base, r.size), r.size));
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
    write_state_file(file, {identity(), moment(), state_digest(), history_});
}

// Inputs to come that the state already holds (up to its moment) are dropped: the same script
// given again with the state does not come twice.
void Board::load_state(const std::filesystem::path &file) {
    SavedState state = read_state_file(file);
    if (state.identity != identity())
        throw LoadError(file.string() + ": the save state was made for another firmware image, other assets or "
                                        "another entry mode");
    inputs_at_time_.erase(inputs_at_time_.begin(), inputs_at_time_.upper_bound(state.at.time));
    auto last = state.at.inside_block ? inputs_at_instruction_.upper_bound(state.at.instruction)
                                      : inputs_at_instruction_.lower_bound(state.at.instruction);
    inputs_at_instruction_.erase(inputs_at_instruction_.begin(), last);
    history_ = std::move(state.inputs);
    return_to_start(false);
    executor_.suspend_breakpoints(true);
    if (state.at.inside_block)
        executor_.run_to_instruction(state.at.instruction, kNever);
    else
        while (now() < state.at.time && executor_.run(state.at.time, nullptr, std::nullopt) != Stop::Halted) {
        }
    executor_.suspend_breakpoints(false);
    if (state_digest() != state.digest)
        throw LoadError(file.string() + ": running the board again did not come to the saved state (its digest "
                                        "differs): it was saved by another build of the emulator, or the run "
                                        "depends on something the state does not hold");
}

// ---- Going back -----------------------------------------------------------------------------------

Board::Reverse Board::reverse_step() {
    std::uint64_t here = instructions();
    if (here <= start_->instructions)
        return Reverse::NoHistory;
    go_to_instruction(here - 1);
    return Reverse::Done;
}

// The first run from the start notes every stop before here; the second goes to the last. A
// watchpoint stop is reported again as one: going back, the first watched access met is the
// one before it, even the one just reported and stepped over.
Board::Reverse Board::reverse_continue() {
    std::uint64_t here = instructions();
    auto observer = std::exchange(input_observer_, nullptr);
    return_to_start(true);
    std::optional<std::uint64_t> last;
    std::optional<WatchHit> last_watch;
    bool arrived = false;
    executor_.at_instruction(here, [&arrived] { return arrived = true; });
    while (!arrived) {
        Stop stop = executor_.run(kNever, nullptr, std::nullopt);
        if (((stop == Stop::Breakpoint && breakpoint_hit()) || stop == Stop::Watchpoint) && instructions() < here) {
            last = instructions();
            last_watch = stop == Stop::Watchpoint ? watch_hit() : std::nullopt;
        }
        if (stop == Stop::Halted || stop == Stop::TimeUp)
            break;
    }
    quiet_ = false;
    input_observer_ = std::move(observer);
    if (!last) {
        go_to_instruction(start_->instructions);
        return Reverse::NoHistory;
    }
    go_to_instruction(*last);
    if (last_watch)
        executor_.stand_at_watch(*last_watch);
    return Reverse::Done;
}

}  // namespace tarvo
