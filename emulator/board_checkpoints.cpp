// The whole board as data: checkpoints taken as it runs, restored to go back, and the machine a
// save state carries.
#include "board.h"
#include "core/address_map.h"
#include "core/state_io.h"

namespace tarvo {

namespace {

// A save state's memory skips the pages that hold only zeros; this index ends the list.
constexpr std::uint32_t kNoMorePages = ~0u;

}  // namespace

std::array<std::span<std::uint8_t>, 3> Board::memory_regions() {
    return {memory_.rom(), memory_.ram().bytes, memory_.sram()};
}

// The CPU, the run, the clock, the board's own state, then every part in the order of the parts
// list: a part added later only needs its own save and restore.
std::vector<std::uint8_t> Board::machine_bytes() const {
    StateWriter out;
    out(cpu_.state(), executor_.machine(), scheduler_.state(), fatal_entered_, handler_held_told_, firmware_exit_,
        bounce_, static_cast<std::uint64_t>(console_.size()));
    for (const Part *part : reset_order_)
        part->save(out);
    return out.take();
}

// The console is the caller's: this gives the count of bytes it had sent.
std::uint64_t Board::restore_machine(std::span<const std::uint8_t> bytes) {
    StateReader in(bytes);
    CoreState core;
    Executor::Machine run;
    Scheduler::State clock;
    std::uint64_t console = 0;
    in(core, run, clock, fatal_entered_, handler_held_told_, firmware_exit_, bounce_, console);
    in.require(clock.position.mclk_hz != 0, "a clock of no frequency");
    cpu_.state() = core;
    scheduler_.restore(clock);
    for (Part *part : reset_order_)
        part->restore(in);
    in.require(in.at_end(), "it holds more than the board");
    // The bus's costs follow the memory controller's and SYSCFG's registers as restored; then
    // what the bus held (open rows, cached lines, buffered writes).
    timing_changed();
    executor_.restore(run);
    return console;
}

Checkpoint Board::checkpoint() {
    Checkpoint c = checkpoints_.make(moment(), memory_regions(), machine_bytes(), history_.size());
    c.executed = instructions() - skipped_instructions();
    return c;
}

void Board::take_checkpoint() { checkpoints_.add(checkpoint(), now()); }

// At an instruction boundary of a run going forward, an interval after the checkpoint before.
void Board::take_checkpoint_if_due() {
    if (quiet_ || checkpoint_interval_ == kNever)
        return;
    const Checkpoint *last = checkpoints_.at_or_before(instructions());
    if (!last)
        return;
    std::uint64_t executed = instructions() - skipped_instructions();
    if (executed - last->executed >= kCheckpointWork || now() - last->at.time >= checkpoint_interval_)
        take_checkpoint();
}

// Memory, the machine, and the history's inputs after the checkpoint to come again (those still
// to come stay as they were). Running quietly, the console's sink hears nothing.
void Board::restore(const Checkpoint &c, bool quietly) {
    std::vector<std::uint8_t> machine = checkpoints_.copy_back(c, memory_regions());
    console_.resize(std::min<std::size_t>(console_.size(), restore_machine(machine)));
    std::vector<TimedInput> later(history_.begin() + static_cast<std::ptrdiff_t>(std::min(c.inputs, history_.size())),
                                  history_.end());
    history_.resize(std::min(c.inputs, history_.size()));
    replay_history(std::move(later));
    for (const auto &pending : inputs_at_instruction_)
        watch_instruction(pending.first);
    quiet_ = quietly;
}

std::string Board::history_summary() const {
    return "history: " + std::to_string(history_.size()) + " inputs; " + checkpoints_.summary();
}

// ---- The machine in a save state ------------------------------------------------------------------

// The machine's bytes, the console's kept bytes, then every page of memory that is not all zeros.
std::vector<std::uint8_t> Board::state_file_machine() {
    StateWriter out;
    out(machine_bytes(), console_.kept());
    std::uint32_t index = 0;
    for (auto region : memory_regions()) {
        for (std::size_t at = 0; at + kPageSize <= region.size(); at += kPageSize, ++index) {
            if (all_zero(region.data() + at, kPageSize))
                continue;
            std::array<std::uint8_t, kPageSize> page;
            std::copy_n(region.data() + at, kPageSize, page.begin());
            out(index, page);
        }
    }
    out(kNoMorePages);
    return out.take();
}

void Board::restore_state_file_machine(std::span<const std::uint8_t> bytes) {
    StateReader in(bytes);
    std::vector<std::uint8_t> machine;
    std::string console;
    in(machine, console);
    auto regions = memory_regions();
    std::vector<std::uint8_t *> pages;
    for (auto region : regions)
        for (std::size_t at = 0; at + kPageSize <= region.size(); at += kPageSize)
            pages.push_back(region.data() + at);
    std::vector<bool> seen(pages.size());
    for (;;) {
        std::uint32_t index = 0;
        in(index);
        if (index == kNoMorePages)
            break;
        in.require(index < pages.size() && !seen[index], "a page of memory the board does not have");
        seen[index] = true;
        std::array<std::uint8_t, kPageSize> page;
        in(page);
        std::copy(page.begin(), page.end(), pages[index]);
    }
    in.require(in.at_end(), "it holds more than the board");
    // A page already zero is left unwritten, so that memory never touched stays so.
    for (std::size_t k = 0; k < pages.size(); ++k)
        if (!seen[k] && !all_zero(pages[k], kPageSize))
            std::fill_n(pages[k], kPageSize, 0);
    std::uint64_t sent = restore_machine(machine);
    in.require(sent >= console.size(), "a console that kept more than it sent");
    console_.restore(std::move(console), sent);
}

}  // namespace tarvo
