// The window front end playing the game under Xvfb on a small machine under load: the bench
// pins itself to a few cores (2 by default), and everything it starts (the X server, busy loops
// that keep cores busy, the emulator) runs on those. The emulator plays a scripted game, or with
// --menu stays on the menu, whose music never stops; its sound goes to SDL's disk driver, which
// takes it at the wall clock's pace into a file. Reported: the share of a core the emulator's
// main thread and the whole process used, the sound's underruns (the times the device found
// nothing queued), which the window reports when it ends, and on the menu the drop-outs heard:
// stretches of digital silence in what the device played, once the music has started. Numbers
// to watch, not a test.
//
//   window_bench [--seconds S] [--cores N] [--busy N] [--menu] [--emulator FILE]
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

using namespace tarvo::test;
namespace fs = std::filesystem;

namespace {

struct Settings {
    double seconds = 120;
    int cores = 2, busy = 2;
    bool menu = false;
    std::string emulator = TARVO_EMULATOR;
};

Settings parse(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--menu") {
            s.menu = true;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "window_bench: %s needs a value\n", option.c_str());
            std::exit(2);
        }
        const char *value = argv[++i];
        if (option == "--seconds")
            s.seconds = std::atof(value);
        else if (option == "--cores")
            s.cores = std::atoi(value);
        else if (option == "--busy")
            s.busy = std::atoi(value);
        else if (option == "--emulator")
            s.emulator = value;
        else {
            std::fprintf(stderr, "window_bench: unknown option %s\n", option.c_str());
            std::exit(2);
        }
    }
    return s;
}

// Keeps this process, and so everything it starts, on the first `count` cores it may use.
void pin_to_cores(int count) {
    cpu_set_t allowed, chosen;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
}

// Busy loops in child processes, killed with the object.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int k = 0; k < count; ++k) {
            pid_t pid = fork();
            if (pid == 0)
                spin();
            pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    [[noreturn]] static void spin() {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    std::vector<pid_t> pids_;
};

// The medium difficulty, then the firemen moved left and right every 0.6 s to the end.
fs::path write_script(const fs::path &file, double seconds) {
    std::ofstream out(file);
    out << "2500 press key2\n2700 release key2\n";
    for (int t = 4000, k = 0; t < seconds * 1000; t += 600, ++k) {
        const char *key = k % 2 ? "keyd" : "keyc";
        out << t << " press " << key << "\n" << t + 150 << " release " << key << "\n";
    }
    return file;
}

// Clock ticks of CPU time (user and system) of a thread or a process, from its stat file.
long cpu_ticks(const fs::path &stat) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t at = end + 2;
    for (std::size_t space; (space = text.find(' ', at)) != std::string::npos; at = space + 1)
        fields.push_back(text.substr(at, space - at));
    return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

// Stretches of at least 10 ms in which every sample is 0, after the first sound, in a file of
// 16-bit stereo frames at `rate`; the longest goes to `longest_ms`.
unsigned silent_gaps(const fs::path &file, unsigned rate, double &longest_ms) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t frames = bytes.size() / 4, least = rate / 100;
    unsigned gaps = 0;
    longest_ms = 0;
    bool heard = false;
    std::size_t run = 0;
    for (std::size_t k = 0; k <= frames; ++k) {
        bool silent = k < frames && std::all_of(&bytes[4 * k], &bytes[4 * k + 4], [](char b) { return b == 0; });
        if (silent) {
            ++run;
            continue;
        }
        if (heard && run >= least && k < frames) {
            ++gaps;
            longest_ms = std::max(longest_ms, 1000.0 * static_cast<double>(run) / rate);
        }
        heard = heard || k < frames;
        run = 0;
    }
    return gaps;
}

}  // namespace

int main(int argc, char **argv) {
    Settings s = parse(argc, argv);
    pin_to_cores(s.cores);
    VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "window_bench: Xvfb is not installed or did not start\n");
        return 1;
    }
    BusyLoops busy(s.busy);
    const fs::path temp = fs::temp_directory_path() / ("tarvo-window-bench-" + std::to_string(getpid()));
    fs::create_directories(temp);
    char run_for[32];
    std::snprintf(run_for, sizeof run_for, "%gs", s.seconds);
    std::vector<std::string> args = {s.emulator,  "--window",
                                     "--elf",     std::string(TARVO_FIRMWARE_DIR) + "/game.elf",
                                     "--assets",  std::string(TARVO_ASSETS_DIR) + "/assets.map",
                                     "--run-for", run_for};
    if (!s.menu)
        args.insert(args.end(), {"--input", write_script(temp / "play.txt", s.seconds).string()});
    Process emulator(args, {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=disk",
                            "SDL_DISKAUDIOFILE=" + (temp / "played.raw").string()});
    const fs::path proc = "/proc/" + std::to_string(emulator.pid());
    const fs::path main_thread = proc / "task" / std::to_string(emulator.pid()) / "stat";

    // From two seconds in, once the window is up, to the last look before the run ends.
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now(), first_at = started, last_at = started;
    long first_main = -1, first_all = -1, last_main = -1, last_all = -1;
    while (emulator.read_for(std::chrono::milliseconds(250))) {
        long main_ticks = cpu_ticks(main_thread), all_ticks = cpu_ticks(proc / "stat");
        if (main_ticks < 0)
            break;
        auto now = Clock::now();
        if (first_main < 0 && now - started >= std::chrono::seconds(2)) {
            first_main = main_ticks, first_all = all_ticks, first_at = now;
        }
        last_main = main_ticks, last_all = all_ticks, last_at = now;
    }
    int status = emulator.wait_exit(std::chrono::seconds(30));
    double longest_ms = 0;
    unsigned gaps = silent_gaps(temp / "played.raw", 31250, longest_ms);
    fs::remove_all(temp);

    double wall = std::chrono::duration<double>(last_at - first_at).count();
    double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::smatch m;
    std::string underruns = "0";  // the window says nothing when there were none
    if (std::regex_search(emulator.output(), m, std::regex("sound: ([0-9]+) underruns?")))
        underruns = m[1];
    std::printf("window, %g s %s on %d cores with %d busy loops (exit status %d)\n", s.seconds,
                s.menu ? "on the menu" : "of play", s.cores, s.busy, status);
    if (first_main >= 0 && wall > 0) {
        std::printf("  main thread   %5.1f%% of a core\n", 100.0 * (last_main - first_main) / tick / wall);
        std::printf("  whole process %5.1f%% of a core\n", 100.0 * (last_all - first_all) / tick / wall);
    }
    std::printf("  sound underruns, as the window reports them: %s\n", underruns.c_str());
    if (s.menu)
        std::printf("  drop-outs heard: %u (the longest %.0f ms)\n", gaps, longest_ms);
    return status == 0 ? 0 : 1;
}
