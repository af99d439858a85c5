// The command line of `tarvo-emu` (what `./tarvo run` passes on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.h"

namespace tarvo {

enum class FrontEnd { Automatic, Headless, Window, Terminal };

// The window's speaker: the game plays its tunes at the codec's middle volume (-30 dB, peaks
// near -36 dBFS), which this brings to peaks near -12 dBFS.
inline constexpr double kDefaultSpeakerGainDb = 24;

struct ScheduledShot {
    Time at;
    std::filesystem::path file;
};

struct Options {
    std::optional<std::filesystem::path> elf;     // none: the game beside the emulator
    std::optional<std::filesystem::path> assets;  // none: the game's, when the game is run
    FrontEnd front_end = FrontEnd::Automatic;
    std::optional<Time> run_for;
    std::optional<std::filesystem::path> input;
    std::optional<std::filesystem::path> uart_out;  // none: standard output (also asked for as `-`)
    std::optional<std::filesystem::path> screenshot;
    std::vector<ScheduledShot> screenshots_at;
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> window_shot;
    std::optional<std::filesystem::path> screenshot_dir;  // none: see default_screenshot_dir()
    double speaker_gain_db = kDefaultSpeakerGainDb;
    double wav_gain_db = 0;  // 0: the codec's exact output
    std::optional<std::uint16_t> gdb_port;
    std::uint32_t entry_psr = 0xd3;
    bool fast_forward = true;
    bool help = false;
    bool version = false;
};

// Exit status of a run, as documented for the command.
enum Exit : int { kExitOk = 0, kExitFault = 1, kExitUsage = 2, kExitFatal = 3 };

// A bad option; the message says which and what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The arguments after the program name, in getopt_long's forms (`--opt value`, `--opt=value`,
// unambiguous abbreviations). Throws UsageError.
Options parse_options(const std::vector<std::string> &args);
const char *usage_text();

}  // namespace tarvo
