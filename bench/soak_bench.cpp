// Soak: the game on the emulated board for a long stretch of board time (an hour by default) of
// random play: taps of every key and both buttons, bursts of 100 presses a second, both buttons
// held together, contact bounce on throughout. The game plays once and then keeps its end
// screen, so every minute the board is switched off and on again (image and assets loaded
// afresh, reset) and the menu, a game and an end screen come round again. Reports how the run
// ended, the firmware's fatal errors, the games started, the host memory at the start and the
// end, and the emulation speed. A number to watch, not a test; `--check` turns it into one (the
// suite runs a few minutes of it).
//
//   soak_bench [--seconds S] [--seed N] [--check]
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_schedule.h"
#include "board/board.h"
#include "core/input.h"
#include "replay/history.h"

using namespace tarvo;

namespace {

// ---- The board, as the soak uses it: everything it asks of the Board API is here. ------------

constexpr std::size_t kInputs = kInputCount;
constexpr std::size_t kKeys = kKeypadKeys;
constexpr std::size_t kLeftButton = static_cast<std::size_t>(Input::PushLeft);
constexpr std::size_t kRightButton = static_cast<std::size_t>(Input::PushRight);

struct Press {
    Time at;
    std::size_t input;
    bool down;
};

class SoakBoard {
public:
    SoakBoard() { power_on(); }
    // As at power-on: the image's data and zeroed .bss, the assets, every device reset. Keys held
    // stay held, since the contacts are outside the chip.
    void power_on() {
        board_.load_elf(std::string(TARVO_FIRMWARE_DIR) + "/game.elf");
        board_.load_assets(std::string(TARVO_ASSETS_DIR) + "/assets.map");
        board_.reset();
    }
    // Puts the presses on the board's clock, every one with contact bounce.
    void schedule(const std::vector<Press> &presses) {
        std::vector<InputEvent> events;
        for (const Press &p : presses) {
            InputEvent &e = events.emplace_back();
            e.at = p.at;
            e.input = KeyChange{static_cast<Input>(p.input), p.down};
            e.bounce = true;
        }
        schedule_input(board_, events);
    }
    void run_for(Time duration) { board_.run_for(duration); }
    Time now() const { return board_.now(); }
    // The firmware's own fatal-error path, or the monitor's report of an unexpected exception.
    bool fatal() const { return board_.fatal_entered() || board_.monitor_halted(); }
    const std::vector<std::string> &warnings() const { return board_.warnings(); }
    // The checkpoints of going back, which grow to their budget by design.
    double history_mib() const { return static_cast<double>(history_.checkpoints().bytes()) / (1 << 20); }
    // Each game's set-up writes this line once.
    std::size_t games_started() const {
        const std::string_view console = board_.console(), line = "moveFireman inicializada.\n";
        std::size_t n = 0;
        for (auto at = console.find(line); at != std::string_view::npos; at = console.find(line, at + line.size()))
            ++n;
        return n;
    }

private:
    Board board_;
    History history_{board_};
};

// ---- Random play --------------------------------------------------------------------------------

// One second of play at a time, from a seeded generator, so a seed always plays the same game.
class Player {
public:
    explicit Player(std::uint64_t seed) : random_(seed) {}

    std::vector<Press> second_from(Time start) {
        std::vector<Press> presses;
        Time t = start;
        const Time end = start + kSecond;
        while (t < end) {
            switch (below(8)) {
            case 0:
                t = burst(presses, t, end);
                break;
            case 1:
                t = both_buttons(presses, t);
                break;
            default:
                t = tap(presses, t, below(kInputs));
                break;
            }
        }
        return presses;
    }

private:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    Time ms_between(unsigned low, unsigned high) { return (low + below(high - low + 1)) * kMillisecond; }

    Time tap(std::vector<Press> &presses, Time t, std::size_t input) {
        Time up = t + ms_between(20, 300);
        presses.push_back({t, input, true});
        presses.push_back({up, input, false});
        return up + ms_between(10, 400);
    }
    // 100 presses a second of one input, for the rest of this second at most.
    Time burst(std::vector<Press> &presses, Time t, Time end) {
        std::size_t input = below(kInputs);
        for (unsigned n = 0; n < 100 && t < end; ++n, t += 10 * kMillisecond) {
            presses.push_back({t, input, true});
            presses.push_back({t + 5 * kMillisecond, input, false});
        }
        return t;
    }
    Time both_buttons(std::vector<Press> &presses, Time t) {
        Time up = t + ms_between(100, 2000);
        presses.push_back({t, kLeftButton, true});
        presses.push_back({t + ms_between(0, 30), kRightButton, true});
        if (below(2))
            tap(presses, t + 50 * kMillisecond, below(kKeys));
        presses.push_back({up, kLeftButton, false});
        presses.push_back({up + ms_between(0, 30), kRightButton, false});
        return up + ms_between(50, 500);
    }

    std::mt19937_64 random_;
};

// ---- Measures and report ----------------------------------------------------------------------

double rss_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0.0;
}

constexpr Time kPowerCycle = 60 * kSecond;

struct Options {
    double seconds = 3600;
    std::uint64_t seed = 1;
    bool check = false;
};

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--seconds" && has_value)
            o.seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--seed" && has_value)
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--check")
            o.check = true;
        else {
            std::fprintf(stderr, "usage: soak_bench [--seconds S] [--seed N] [--check]\n");
            std::exit(2);
        }
    }
    return o;
}

// In a check, the memory may grow by this much over the run, besides the history's checkpoints
// (bounded by their own budget): the emulator's caches fill early, so steady growth beyond it is
// a leak. AddressSanitizer holds freed memory back on purpose (its
// quarantine), so under it the bound says nothing; LeakSanitizer looks for leaks at exit instead.
constexpr double kRssGrowthLimitMiB = 64;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

}  // namespace

int main(int argc, char **argv) {
    const Options options = parse(argc, argv);
    SoakBoard board;
    Player player(options.seed);
    const Time end = static_cast<Time>(options.seconds * static_cast<double>(kSecond));
    const double rss_start = rss_mib();
    const auto host_start = std::chrono::steady_clock::now();
    int status = 0;  // as the emulator's command line: 0 ran as asked, 3 fatal error, 1 emulator fault
    std::string fault;
    try {
        for (Time next_power_on = kPowerCycle; board.now() < end && !board.fatal();) {
            if (board.now() >= next_power_on) {
                board.power_on();
                next_power_on += kPowerCycle;
            }
            board.schedule(player.second_from(board.now()));
            board.run_for(kSecond);
        }
        status = board.fatal() ? 3 : 0;
    } catch (const std::exception &e) {
        status = 1;
        fault = e.what();
    }
    const double host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    const double rss_end = rss_mib();
    std::printf("soak: seed %llu, %.1f board-s in %.1f host-s: %.2f board-s per host-s\n",
                static_cast<unsigned long long>(options.seed), to_seconds(board.now()), host_seconds,
                to_seconds(board.now()) / host_seconds);
    std::printf("soak: exit status %d%s%s\n", status, fault.empty() ? "" : ", emulator fault: ", fault.c_str());
    std::printf("soak: fatal errors: %s\n", board.fatal() ? "the firmware stopped on one" : "none");
    std::printf("soak: games started: %zu\n", board.games_started());
    std::printf("soak: board warnings: %zu\n", board.warnings().size());
    for (const auto &warning : board.warnings())
        std::printf("  %s\n", warning.c_str());
    std::printf("soak: RSS %.1f MiB at the start, %.1f MiB at the end, %.1f MiB of it the history's checkpoints\n",
                rss_start, rss_end, board.history_mib());
    if (!options.check)
        return status;
    const double growth = rss_end - rss_start - board.history_mib();
    if (kMemoryBounded && growth > kRssGrowthLimitMiB) {
        std::printf("soak: memory grew by %.1f MiB, more than %.0f\n", growth, kRssGrowthLimitMiB);
        return 1;
    }
    return status;
}
