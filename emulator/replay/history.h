// A board's history: every outside input since it began, checkpoints of the whole machine kept
// as it runs, save states, and going back.
//
// Every run from a checkpoint with the same inputs is the same run, so any earlier moment is
// reached again by restoring the checkpoint before it and running from there. The history
// attaches to a board and hears its inputs, its power-on resets (where a history begins) and
// its instruction boundaries (where checkpoints are taken); it works the board only through
// the board's machine-as-data interface (board.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/outside_input.h"
#include "core/time.h"
#include "replay/checkpoints.h"

namespace tarvo {

class Board;
struct WatchHit;

class History {
public:
    explicit History(Board &board);
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    // ---- Checkpoints --------------------------------------------------------------------------
    // The whole board is kept at intervals, within a memory budget (see checkpoints.h); going
    // back restores the nearest checkpoint before its target and runs on from there. An
    // interval ends once the CPU has executed kCheckpointWork instructions (half a second of a
    // CPU that never waits), or at the latest after `interval` (kCheckpointInterval by default;
    // kNever keeps only the start of the history): going back costs a run of about that much
    // work, and the checkpoints cost a few percent of the speed.
    static constexpr std::uint64_t kCheckpointWork = 8'000'000;
    static constexpr Time kCheckpointInterval = 60 * kSecond;
    void set_checkpoint_interval(Time interval) { checkpoint_interval_ = interval; }
    void set_memory(std::size_t bytes) { checkpoints_.set_budget(bytes); }
    const Checkpoints &checkpoints() const { return checkpoints_; }
    // What the history holds, in a line for the front ends.
    std::string summary() const;

    // ---- Inputs -------------------------------------------------------------------------------
    // Every input since the history began (at the last power-on reset; for a state loaded, the
    // inputs it holds), in order.
    const std::vector<TimedInput> &inputs() const { return inputs_; }
    // `observer` hears each input as the board takes it going forward (not those that come
    // again while the history runs a stretch again).
    void set_input_observer(std::function<void(const TimedInput &)> observer) { observer_ = std::move(observer); }

    // ---- Save states --------------------------------------------------------------------------
    // The board to a file (the whole machine, the inputs so far and a digest of the machine) and
    // back: loading restores the machine and checks the digest; the history then starts there.
    // Both throw LoadError naming the file and what is wrong; a state refused leaves the board
    // as it was.
    void save_state(const std::filesystem::path &file);
    void load_state(const std::filesystem::path &file);

    // ---- Going back ---------------------------------------------------------------------------
    // To the instruction before this one, or to the last instruction before this one where a
    // breakpoint or watchpoint stopped the run (found by running again from the checkpoints
    // before here, one interval at a time, the nearest first). At the start of the history
    // there is nothing before: NoHistory, and a reverse continue then stands there.
    enum class Reverse { Done, NoHistory };
    Reverse reverse_step();
    Reverse reverse_continue();

private:
    void begin();
    void take_start();
    void heard(const TimedInput &input);
    Checkpoint checkpoint();
    void take_checkpoint();
    void take_checkpoint_if_due();
    void restore(const Checkpoint &c);
    void go_to_instruction(std::uint64_t count, bool lay);
    std::optional<std::uint64_t> last_stop_before(std::uint64_t end, std::uint64_t here,
                                                  std::optional<WatchHit> &watch);
    void rewound();

    Board &board_;
    std::vector<TimedInput> inputs_;
    std::function<void(const TimedInput &)> observer_;
    Checkpoints checkpoints_;
    Time checkpoint_interval_ = kCheckpointInterval;
    std::optional<std::uint64_t> last_step_back_;  // where the last step back came to
    bool running_again_ = false;                   // inputs heard are the history's own
};

}  // namespace tarvo
