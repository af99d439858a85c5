#include "replay/history.h"

#include <algorithm>

#include "board/board.h"
#include "formats/state_file.h"

namespace tarvo {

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

// A save state's memory skips the pages that hold only zeros; this index ends the list.
constexpr std::uint32_t kNoMorePages = ~0u;

// The machine's bytes, the console's kept bytes, then every page of memory that is not all zeros.
std::vector<std::uint8_t> state_file_machine(Board &board) {
    StateWriter out;
    out(board.machine_bytes(), board.console_window().kept());
    std::uint32_t index = 0;
    for (auto region : board.memory_regions()) {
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

void restore_state_file_machine(Board &board, std::span<const std::uint8_t> bytes) {
    StateReader in(bytes);
    std::vector<std::uint8_t> machine;
    std::string console;
    in(machine, console);
    std::vector<std::uint8_t *> pages;
    for (auto region : board.memory_regions())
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
    std::uint64_t sent = board.restore_machine(machine);
    in.require(sent >= console.size(), "a console that kept more than it sent");
    board.console_window().restore(std::move(console), sent);
}

}  // namespace

History::History(Board &board) : board_(board) {
    board_.set_input_listener([this](const TimedInput &input) { heard(input); });
    board_.set_power_on_listener([this] { begin(); });
    board_.set_boundary_listener([this] { take_checkpoint_if_due(); });
    board_.executor().set_before_running([this] { take_start(); });
}

History::~History() {
    board_.set_input_listener(nullptr);
    board_.set_power_on_listener(nullptr);
    board_.set_boundary_listener(nullptr);
    board_.executor().set_before_running(nullptr);
}

// ---- The start of the history -------------------------------------------------------------------

void History::begin() {
    inputs_.clear();
    checkpoints_.clear();
}

// At the first run or step after the reset, when memory and the CPU are as they start out.
void History::take_start() {
    if (!checkpoints_.first())
        take_checkpoint();
}

// A new input makes another future: the checkpoints past it are of the one before. Running
// again, the history's own inputs come again and keep them.
void History::heard(const TimedInput &input) {
    if (!running_again_)
        checkpoints_.drop_after(input.at.instruction);
    inputs_.push_back(input);
    if (observer_ && !running_again_)
        observer_(inputs_.back());
}

std::string History::summary() const {
    return "history: " + std::to_string(inputs_.size()) + " inputs; " + checkpoints_.summary();
}

// ---- Checkpoints ----------------------------------------------------------------------------------

Checkpoint History::checkpoint() {
    Checkpoint c = checkpoints_.make(board_.moment(), board_.memory_regions(), board_.machine_bytes(), inputs_.size());
    c.executed = board_.instructions() - board_.skipped_instructions();
    return c;
}

void History::take_checkpoint() { checkpoints_.add(checkpoint(), board_.now()); }

// At an instruction boundary of a run going forward, an interval after the checkpoint before.
void History::take_checkpoint_if_due() {
    if (running_again_ || checkpoint_interval_ == kNever)
        return;
    const Checkpoint *last = checkpoints_.at_or_before(board_.instructions());
    if (!last)
        return;
    std::uint64_t executed = board_.instructions() - board_.skipped_instructions();
    if (executed - last->executed >= kCheckpointWork || board_.now() - last->at.time >= checkpoint_interval_)
        take_checkpoint();
}

// Memory, the machine, and the history's inputs after the checkpoint to come again (those still
// to come stay as they were). From here the board runs again what it ran: quietly.
void History::restore(const Checkpoint &c) {
    std::vector<std::uint8_t> machine = checkpoints_.copy_back(c, board_.memory_regions());
    ConsoleWindow &console = board_.console_window();
    console.resize(std::min<std::size_t>(console.size(), board_.restore_machine(machine)));
    std::size_t kept = std::min(c.inputs, inputs_.size());
    std::vector<TimedInput> later(inputs_.begin() + static_cast<std::ptrdiff_t>(kept), inputs_.end());
    inputs_.resize(kept);
    for (auto &input : later)
        board_.receive_at(input.at, std::move(input.input));
    running_again_ = true;
    board_.set_replaying(true);
}

void History::rewound() {
    running_again_ = false;
    board_.set_replaying(false);
    board_.rewound();
}

// From the nearest checkpoint, quietly, to just before instruction `count`. With `lay`,
// checkpoints are laid on the way, at 4096 instructions before the target and 4, 16 and 64
// times that, so that the steps back that follow start from one close by: a run of steps back
// costs about one run from the checkpoint.
void History::go_to_instruction(std::uint64_t count, bool lay) {
    constexpr std::uint64_t kNearest = 4096, kLaid = 4;
    Executor &executor = board_.executor();
    Unobserved unobserved(executor);
    restore(*checkpoints_.at_or_before(count));
    executor.suspend_breakpoints(true);
    for (std::uint64_t k = lay ? kLaid : 0; k-- > 0;) {
        std::uint64_t before = kNearest << (2 * k);
        if (count < before || count - before <= board_.instructions())
            continue;
        if (executor.run_to_instruction(count - before, kNever) != Stop::Breakpoint)
            break;
        checkpoints_.add(checkpoint(), board_.now());
    }
    executor.run_to_instruction(count, kNever);
    executor.suspend_breakpoints(false);
    rewound();
}

// ---- Save states ----------------------------------------------------------------------------------

void History::save_state(const std::filesystem::path &file) {
    write_state_file(file,
                     {board_.identity(), board_.moment(), board_.state_digest(), inputs_, state_file_machine(board_)});
}

// Inputs to come that the state already holds (up to its moment) are dropped: the same script
// given again with the state does not come twice.
void History::load_state(const std::filesystem::path &file) {
    SavedState state = read_state_file(file);
    if (state.identity != board_.identity())
        throw LoadError(file.string() + ": the save state was made for another firmware image, other assets or "
                                        "another entry mode");
    Checkpoint before = checkpoint();
    ConsoleWindow &console = board_.console_window();
    const std::string kept = console.kept();
    const std::size_t sent = console.size();
    auto refuse = [&](const std::string &why) {
        board_.restore_machine(checkpoints_.copy_back(before, board_.memory_regions()));
        console.restore(kept, sent);
        throw LoadError(file.string() + ": " + why);
    };
    try {
        restore_state_file_machine(board_, state.machine);
    } catch (const StateError &e) {
        refuse(std::string("damaged save state: the machine it holds cannot be: ") + e.what());
    }
    if (board_.moment() != state.at || board_.state_digest() != state.digest)
        refuse("the machine it holds is not the one saved (its digest differs): it was saved by another build of "
               "the emulator, or edited");
    board_.drop_inputs_until(state.at);
    inputs_ = std::move(state.inputs);
    checkpoints_.clear();
    take_checkpoint();
    board_.resend_console();
    rewound();
}

// ---- Going back -----------------------------------------------------------------------------------

History::Reverse History::reverse_step() {
    std::uint64_t here = board_.instructions();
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
std::optional<std::uint64_t> History::last_stop_before(std::uint64_t end, std::uint64_t here,
                                                       std::optional<WatchHit> &watch) {
    Executor &executor = board_.executor();
    std::optional<std::uint64_t> last;
    bool arrived = false;
    executor.at_instruction(end, [&arrived] { return arrived = true; });
    while (!arrived) {
        Stop stop = executor.run(kNever, nullptr, std::nullopt);
        if (((stop == Stop::Breakpoint && board_.breakpoint_hit()) || stop == Stop::Watchpoint) &&
            board_.instructions() < here) {
            last = board_.instructions();
            watch = stop == Stop::Watchpoint ? board_.watch_hit() : std::nullopt;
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
History::Reverse History::reverse_continue() {
    const std::uint64_t here = board_.instructions();
    if (!checkpoints_.first())
        return Reverse::NoHistory;
    std::optional<std::uint64_t> last;
    std::optional<WatchHit> last_watch;
    {
        Unobserved unobserved(board_.executor());
        for (std::uint64_t end = here; !last;) {
            const Checkpoint *from = checkpoints_.before(end);
            if (!from)
                break;
            std::uint64_t start = from->at.instruction;
            restore(*from);
            last = last_stop_before(end, here, last_watch);
            end = start;
        }
    }
    if (!last) {
        go_to_instruction(checkpoints_.first()->at.instruction, false);
        return Reverse::NoHistory;
    }
    go_to_instruction(*last, false);
    if (last_watch)
        board_.executor().stand_at_watch(*last_watch);
    return Reverse::Done;
}

}  // namespace tarvo
