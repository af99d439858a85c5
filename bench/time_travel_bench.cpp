// The cost of going back and of loading a state, at any distance: the board plays the game for an
// hour of board time (keys and buttons tapped at random, the same every run), and at 1 s, 1 min,
// 10 min and 1 h steps back one instruction; at 10 min it also steps back 5000 times in a row, as
// gdb's `reverse-stepi 5000` does; after 1 h it steps back once a second for a minute (the
// slowest of those: a step back that runs a whole interval between checkpoints again), then
// saves a state and a fresh board loads it. It also prints the most memory the history held
// against its budget, and the speed forward with checkpoints and without. Wall times, printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/input_schedule.h"
#include "board/board.h"
#include "replay/history.h"

using namespace tarvo;

namespace {

template <typename Work>
double seconds(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void load_game(Board &board) {
    board.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
    board.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
    board.reset();
}

// Two taps a second of a key or a button, from a fixed seed; key 2 first, to start a game.
class Player {
public:
    void schedule_second(Board &board) {
        std::vector<InputEvent> events;
        Time t = board.now();
        for (int k = 0; k < 2; ++k) {
            auto input = static_cast<Input>(t < 3 * kSecond ? 2 : random_() % kInputCount);
            Time down = t + (100 + random_() % 300) * kMillisecond, up = down + (30 + random_() % 150) * kMillisecond;
            for (auto [at, down_now] : {std::pair{down, true}, std::pair{up, false}}) {
                InputEvent &e = events.emplace_back();
                e.at = at;
                e.input = KeyChange{input, down_now};
            }
            t = up;
        }
        schedule_input(board, events);
    }

private:
    std::mt19937_64 random_{1};
};

// Plays on to board time `until`, a second at a time; the history's memory is sampled on the way.
void play_to(Board &board, const History &history, Player &player, Time until, std::size_t &most_memory) {
    while (board.now() < until) {
        player.schedule_second(board);
        board.run_for(std::min<Time>(kSecond, until - board.now()));
        most_memory = std::max(most_memory, history.checkpoints().bytes());
    }
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main() {
    Board board;
    History history(board);
    load_game(board);
    Player player;
    std::size_t most_memory = 0;
    struct Stop {
        Time at;
        const char *name;
    };
    for (Stop stop : {Stop{kSecond, "1 s"}, Stop{60 * kSecond, "1 min"}, Stop{600 * kSecond, "10 min"},
                      Stop{3600 * kSecond, "1 h"}}) {
        play_to(board, history, player, stop.at, most_memory);
        board.step();
        std::printf("one step back after %-6s           %.4f s\n", stop.name, seconds([&] { history.reverse_step(); }));
        if (stop.at == 600 * kSecond)
            std::printf("5000 steps back after 10 min:         %.3f s\n", seconds([&] {
                            for (int k = 0; k < 5000; ++k)
                                history.reverse_step();
                        }));
    }
    // Where a step back lands in the interval between two checkpoints decides how far it runs
    // again: one step back at every second of the next minute, the slowest of them.
    double slowest = 0;
    for (Time until = board.now() + 60 * kSecond; board.now() < until;) {
        play_to(board, history, player, board.now() + kSecond, most_memory);
        board.step();
        slowest = std::max(slowest, seconds([&] { history.reverse_step(); }));
    }
    std::printf("slowest step back in the next minute:  %.4f s\n", slowest);
    auto file = std::filesystem::temp_directory_path() / "tarvo-bench.state";
    std::printf("save a state at 1 h 1 min:            %.3f s\n", seconds([&] { history.save_state(file); }));
    Board fresh;
    History fresh_history(fresh);
    load_game(fresh);
    std::printf("load a state taken at 1 h 1 min:      %.3f s\n", seconds([&] { fresh_history.load_state(file); }));
    std::printf("state file at 1 h 1 min:              %.1f MiB\n", mib(std::filesystem::file_size(file)));
    std::filesystem::remove(file);
    std::printf("history memory over the run, most:     %.1f MiB of a budget of %.1f MiB (%s)\n", mib(most_memory),
                mib(history.checkpoints().budget()), history.checkpoints().summary().c_str());

    // The same ten minutes on fresh boards, with checkpoints and without, the fastest of three.
    auto ten_minutes = [](Time interval) {
        double fastest = 1e9;
        for (int run = 0; run < 3; ++run) {
            Board fresh_board;
            History fresh_board_history(fresh_board);
            load_game(fresh_board);
            fresh_board_history.set_checkpoint_interval(interval);
            Player same;
            std::size_t ignored = 0;
            fastest = std::min(
                fastest, seconds([&] { play_to(fresh_board, fresh_board_history, same, 600 * kSecond, ignored); }));
        }
        return fastest;
    };
    const double with = ten_minutes(History::kCheckpointInterval), without = ten_minutes(kNever);
    std::printf("10 min forward, checkpoints on:       %.3f s\n", with);
    std::printf("10 min forward, checkpoints off:      %.3f s (on is %+.1f%%)\n", without,
                100.0 * (with / without - 1));
}
