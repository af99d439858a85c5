// The sound of a run: the WAV file lasts the board time of the run, silences included, at the
// codec's exact level unless --wav-gain asks for another; the gain options and their errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/options.h"
#include "command.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

struct Wav {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;  // left, right, left, ...
};

// The fields are taken at fixed offsets, the rate at 24 and the samples from 44, so this reads
// only files with a plain 44-byte header and 16-bit samples, on a little-endian host. A shorter
// file gives rate 0 and no samples, which the rate check in the test catches.
Wav read_wav(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    Wav wav;
    if (bytes.size() < 44)
        return wav;
    std::memcpy(&wav.rate, bytes.data() + 24, 4);
    wav.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

// Full scale is 32768, so a peak of 16384 gives about -6 dB. Silence gives minus infinity, which
// fails the comparisons with a finite level.
double peak_dbfs(const Wav &wav) {
    int peak = 0;
    for (std::int16_t s : wav.samples)
        peak = std::max(peak, std::abs(int{s}));
    return 20 * std::log10(peak / 32768.0);
}

class WavTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    Wav record(const std::string &name, const std::string &options) {
        fs::path file = dir / name;
        // The order of the redirections matters: standard error takes the original standard output
        // first, then the console text is dropped, so r.output holds only the messages.
        CommandResult r = run_command(std::string(TARVO_EMULATOR) + " --headless --run-for 5 --wav '" + file.string() +
                                      "' " + options + " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        return read_wav(file);
    }

    fs::path dir = fs::temp_directory_path() / ("tarvo-wav-" + std::to_string(::getpid()));
};

// The menu music starts 1.2 s after reset: the file still covers the whole 5 s, its start silent.
TEST_F(WavTest, AFiveSecondRunGivesFiveSecondsAtTheCodecsLevelOrTheGainAsked) {
    const Wav exact = record("exact.wav", "");
    ASSERT_EQ(exact.rate, 31250u);
    // Two samples make a frame: 5 s at 31250 Hz is 156250 frames, or 312500 samples, give or take
    // one frame.
    EXPECT_NEAR(exact.samples.size() / 2.0, 5.0 * exact.rate, 1.0) << "frames in 5 s of board time";
    EXPECT_TRUE(std::all_of(exact.samples.begin(), exact.samples.begin() + 2 * exact.rate, [](std::int16_t s) {
        return s == 0;
    })) << "the first second is silent";
    EXPECT_NEAR(peak_dbfs(exact), -36.0, 0.5) << "the tune at the codec's middle volume";

    struct Case {
        const char *option;
        double db;
    } cases[] = {{"--wav-gain 24", 24}, {"--wav-gain=-6dB", -6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        // Both cases write the same file; each recording is read into memory before the next run
        // replaces it.
        const Wav loud = record("gain.wav", c.option);
        // This must stop the test on a mismatch, as the loop below indexes both recordings by the
        // length of the first.
        ASSERT_EQ(loud.samples.size(), exact.samples.size());
        EXPECT_NEAR(peak_dbfs(loud), -36.0 + c.db, 0.5);
        // Decibels to an amplitude factor: 24 dB is about 15.85, so a sample of 100 must become
        // 1585.
        const double gain = std::pow(10.0, c.db / 20);
        std::size_t off = 0;
        // Both sides are whole numbers, so more than 0.5 apart means any difference. Counting them
        // gives one failure, not one per sample.
        for (std::size_t k = 0; k < exact.samples.size(); ++k)
            off += std::abs(loud.samples[k] - std::round(exact.samples[k] * gain)) > 0.5;
        EXPECT_EQ(off, 0u) << "samples that are not the codec's scaled by the gain";
    }
}

TEST(GainOptions, TakeDecibelsInEveryFormAndRefuseTheRest) {
    struct Case {
        std::vector<std::string> args;
        double speaker, wav;
    } cases[] = {
        {{}, kDefaultSpeakerGainDb, 0},
        {{"--speaker-gain", "6"}, 6, 0},
        {{"--speaker-gain=-4.5"}, -4.5, 0},
        {{"--speaker-gain", "+3dB", "--wav-gain", "12db", "--wav", "a.wav"}, 3, 12},
        {{"--wav-gain=-60", "--wav=a.wav"}, kDefaultSpeakerGainDb, -60},
    };
    for (const Case &c : cases) {
        Options o = parse_options(c.args);
        EXPECT_EQ(o.speaker_gain_db, c.speaker) << (c.args.empty() ? "defaults" : c.args[0]);
        EXPECT_EQ(o.wav_gain_db, c.wav) << (c.args.empty() ? "defaults" : c.args[0]);
    }
    // 41 and -61 lie just outside the range, 1e400 overflows a double, and the others have no
    // number, a space before the unit or a letter after it.
    for (const char *bad : {"loud", "", "6 dB", "41", "-61", "1e400", "3dBm"}) {
        try {
            parse_options({"--speaker-gain", bad});
            // Reached only when parse_options returns; it records the failure and lets the
            // remaining values be tried.
            ADD_FAILURE() << "`" << bad << "` was taken";
        } catch (const UsageError &e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("--speaker-gain: `") + bad + "` is not a gain (dB from -60 to 40, as 6 or -4.5)");
        }
    }
    // The value 6 is in range, so it is the absence of --wav that is refused; the table above
    // passes --wav-gain only together with --wav.
    EXPECT_THROW(parse_options({"--wav-gain", "6"}), UsageError) << "a gain for no recording";
}

}  // namespace
}  // namespace tarvo::test
