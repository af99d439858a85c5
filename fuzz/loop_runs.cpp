/*
 * Drives up to four boards through one loop image and describes the first disagreement in words.
 * first_difference steps a board with the fast-forward and one without it through the moments of
 * compared_at, and saves the fast one's state once both match at the save. resume loads that state
 * into a fresh board, which saves again for a second fresh board to load, so the order of the runs
 * is fixed. Both resumed boards are held to the fast run's ending and digest. A difference returns
 * at once, and later runs then never start.
 */
#include "loop_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"
#include "cpu/cpu_registers.h"
#include "formats/elf.h"
#include "replay/history.h"
#include "rewrite_file.h"

namespace tarvo::loops {

namespace {

// A file of this process's own in the temporary folder, removed with it.
struct ScratchFile {
    std::string path;
    // The process id keeps fuzzers running side by side off each other's files; `what` tells apart
    // the files of one comparison.
    explicit ScratchFile(const char *what) : path("/tmp/tarvo-loops-" + std::to_string(getpid()) + "-" + what) {}
    ~ScratchFile() { unlink(path.c_str()); }
    void write(const std::vector<std::uint8_t> &bytes) const { rewrite_file(path, bytes); }
};

// A board with its history, which saves and loads its states.
struct KeptBoard : Board {
    History history{*this};
};

// Every run gets its board here, so boards start from the same firmware and scheduled inputs and
// differ only in `fast_forward`. The unique_ptr keeps a board at one address, the one its history
// was built with, when a Resumed is moved.
std::unique_ptr<KeptBoard> board_for(const ScratchFile &elf, const LoopImage &image, bool fast_forward) {
    auto board = std::make_unique<KeptBoard>();
    board->load_elf(elf.path);
    board->set_semihosting(image.semihosting);
    board->set_fast_forward(fast_forward);
    for (const auto &[at, text] : image.uart_input)
        board->receive_at(Moment{at, 0, false}, UartBytes{0, text});
    for (const auto &[at, change] : image.presses)
        board->receive_at(Moment{at, 0, false}, change);
    return board;
}

// How a run ended, in words that two runs can be compared by.
std::string ending(Board &board, Stop last) {
    // Indexed by the numeric value of Stop, so the texts must follow the order of its enumerators.
    static const char *const kStops[] = {"the time up",    "a condition",  "a breakpoint",
                                         "the CPU parked", "a watchpoint", "a range left"};
    std::string text = kStops[static_cast<int>(last)];
    if (const auto &exit = board.firmware_exit())
        text += exit->way == FirmwareExit::Way::Semihosting ? ", semihosting exit " + hex(exit->value)
                                                            : ", main returned " + hex(exit->value);
    if (board.monitor_halted())
        text += ", the monitor halted";
    if (board.idle())
        text += ", idle";
    return text;
}

// The first register, or byte of RAM, in which two boards differ.
std::optional<std::string> machine_difference(Board &a, Board &b) {
    // Time and instruction count come first: once they differ, differing registers or RAM would
    // only be a consequence.
    if (a.now() != b.now() || a.instructions() != b.instructions())
        return "at " + std::to_string(a.now()) + " ps and " + std::to_string(a.instructions()) +
               " instructions, against " + std::to_string(b.now()) + " ps and " + std::to_string(b.instructions());
    for (unsigned n = 0; n < cpu_register_count(); ++n) {
        // A register that only one board can give counts as a difference, and the missing value is
        // printed as 0.
        auto x = read_cpu_register(a.cpu(), n), y = read_cpu_register(b.cpu(), n);
        if (x != y)
            return "register " + std::to_string(n) + " " + hex(x.value_or(0)) + " against " + hex(y.value_or(0));
    }
    const std::uint8_t *ram_a = a.ram_at(map::kRamBase, map::kRamSize), *ram_b = b.ram_at(map::kRamBase, map::kRamSize);
    if (std::memcmp(ram_a, ram_b, map::kRamSize) != 0) {
        // The search needs no bound, because memcmp has already found a differing byte.
        std::uint32_t k = 0;
        while (ram_a[k] == ram_b[k])
            ++k;
        return "RAM at " + hex(map::kRamBase + k) + " " + hex(ram_a[k]) + " against " + hex(ram_b[k]);
    }
    if (a.console() != b.console())
        return "console \"" + a.console() + "\" against \"" + b.console() + "\"";
    return std::nullopt;
}

// The moments the runs are compared at: eight slices of the run and the save.
std::vector<Time> compared_at(const LoopImage &image) {
    std::vector<Time> stops;
    for (Time k = 1; k <= 8; ++k)
        stops.push_back(image.run * k / 8);
    stops.push_back(image.save_at);
    std::sort(stops.begin(), stops.end());
    return stops;
}

// Runs `board` on to `at`, stopping on the way at `pause` if that comes first.
Stop run_to(Board &board, Time at, Time pause, Stop last) {
    // A halted board is not run again, and Halted stays the result for all later moments.
    if (last == Stop::Halted)
        return last;
    // The pause splits a leg only when it lies strictly inside: from 250 to 375 with a pause at
    // 300, the board runs 50 and then 75.
    if (pause > board.now() && pause < at && (last = board.run_for(pause - board.now())) == Stop::Halted)
        return last;
    // A board already at or past `at` keeps its earlier stop, so a moment listed twice does
    // nothing the second time.
    return at > board.now() ? board.run_for(at - board.now()) : last;
}

struct Resumed {
    std::unique_ptr<KeptBoard> board;
    Stop stop = Stop::TimeUp;
    std::optional<std::string> refused;  // why the state did not load
};

// A board loaded from `state` and run on to the end, saving its own state to `save_to` on the
// way when there is one.
Resumed resume(const ScratchFile &elf, const LoopImage &image, const ScratchFile &state, bool fast_forward, Time pause,
               const ScratchFile *save_to) {
    Resumed run;
    run.board = board_for(elf, image, fast_forward);
    try {
        run.board->history.load_state(state.path);
    } catch (const LoadError &e) {
        run.refused = e.what();
        return run;
    }
    // Moments before the loaded state's own run nothing, since run_to finds the board already past
    // them.
    std::vector<Time> stops = compared_at(image);
    stops.push_back(image.save_again_at);
    std::sort(stops.begin(), stops.end());
    bool saved = false;
    for (Time at : stops) {
        run.stop = run_to(*run.board, at, pause, run.stop);
        // save_again_at may coincide with another moment and so appear twice; `saved` keeps the
        // state from being written twice.
        if (save_to && at == image.save_again_at && !saved) {
            run.board->history.save_state(save_to->path);
            saved = true;
        }
    }
    return run;
}

// Where a resumed run parts from the whole run, which ended with `whole_end` and `digest`.
std::optional<std::string> resumed_difference(const char *what, Resumed &run, Board &whole,
                                              const std::string &whole_end, std::uint64_t digest) {
    // Checked first, because a board whose state was refused has not been run. The digest comes
    // last, since it shows that something differs but not where.
    if (run.refused)
        return std::string(what) + ": the saved state does not load: " + *run.refused;
    if (auto difference = machine_difference(whole, *run.board))
        return std::string(what) + ": " + *difference;
    if (std::string end = ending(*run.board, run.stop); end != whole_end)
        return std::string(what) + " ended with " + end + ", the whole run with " + whole_end;
    if (digest != run.board->state_digest())
        return std::string(what) + ": the state digests of the resumed and the whole run differ";
    return std::nullopt;
}

std::optional<std::string> first_difference(const LoopImage &image, Comparison &counts) {
    ScratchFile elf("image.elf"), state("saved.state"), state_again("saved-again.state");
    elf.write(image.elf);
    auto fast = board_for(elf, image, true), slow = board_for(elf, image, false);
    Stop fast_stop = Stop::TimeUp, slow_stop = Stop::TimeUp;
    bool saved = false;
    for (Time at : compared_at(image)) {
        // The two boards pause at different moments, so a result that depends on how a run is cut
        // into legs shows up as a difference.
        fast_stop = run_to(*fast, at, image.pauses[0], fast_stop);
        slow_stop = run_to(*slow, at, image.pauses[1], slow_stop);
        if (auto difference = machine_difference(*fast, *slow))
            return "without the fast-forward, by " + std::to_string(at / kMicrosecond) + " us: " + *difference;
        if (at == image.save_at && !saved) {
            fast->history.save_state(state.path);
            saved = true;
        }
    }
    std::string fast_end = ending(*fast, fast_stop);
    if (fast_end != ending(*slow, slow_stop))
        return "the run without the fast-forward ended with " + ending(*slow, slow_stop) + ", with it " + fast_end;
    // Filled in only when both whole runs ended alike; after an earlier difference both counts
    // stay 0.
    counts.instructions = fast->instructions();
    counts.skipped = fast->skipped_instructions();
    const std::uint64_t digest = fast->state_digest();
    if (digest != slow->state_digest())
        return "the state digests differ with and without the fast-forward";

    Resumed resumed = resume(elf, image, state, image.resume_fast_forward, image.pauses[2], &state_again);
    if (auto difference = resumed_difference("resumed from the state saved", resumed, *fast, fast_end, digest))
        return difference;
    // Takes the opposite fast-forward setting, so one of the two resumed runs has it and the other
    // does not. The file exists by now: the first resumed run wrote it, or was refused and
    // returned above.
    Resumed again = resume(elf, image, state_again, !image.resume_fast_forward, image.pauses[3], nullptr);
    return resumed_difference("resumed from the state the resumed run saved", again, *fast, fast_end, digest);
}

}  // namespace

Comparison compare_runs(const LoopImage &image) {
    Comparison result;
    result.difference = first_difference(image, result);
    return result;
}

}  // namespace tarvo::loops
