/*
 * Checks the sound tools from tune text to file bytes: parse_tune places notes on frames,
 * render_tune mixes them into interleaved stereo samples, and encode_wav or encode_raw turns
 * samples into bytes. The frame count is given to both the parser, which refuses voices that run
 * past it, and the renderer, whose output must have just that length. Most expected numbers follow
 * from 4 bytes per frame and 31250 frames per second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "audio.h"
#include "synth.h"
#include "tool_error.h"
#include "tune.h"
#include "wav.h"

namespace {

// 512000 bytes of samples at 4 bytes per frame make 128000 frames.
constexpr int kMenuFrames = 512000 / tools::kBytesPerFrame;

tools::Tune parse(const std::string &text, int frames) {
    std::istringstream in(text);
    return tools::parse_tune(in, "assets/menu.tune", frames);
}

// Reads four bytes, lowest first. The top byte is made unsigned before its shift, since a byte of
// 0x80 or more shifted by 24 would not fit in an int.
std::uint32_t u32_at(const std::vector<std::uint8_t> &file, std::size_t offset) {
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
           static_cast<std::uint32_t>(file[offset + 3]) << 24;
}

// Two voices that fill the buffer to its last frame: the hardest case for a clean loop.
const char *const kFullTune = "tempo 16000\n"
                              "voice lead square 0.5 -0.3 0\n"
                              "voice bass triangle 0.8 0.3 0.4\n"
                              "lead C5:2 E5:2 G5:3 C6:1\n"
                              "bass C3:4 G2:4\n";

TEST(Wav, HeaderIsCanonicalAndDataFollowsAtOffset44) {
    std::vector<std::int16_t> samples(kMenuFrames * tools::kChannels);
    samples[0] = 0x1234;
    auto file = tools::encode_wav(samples);
    // 128000 frames of 4 bytes plus the 44-byte header.
    ASSERT_EQ(file.size(), 512044u);
    auto text = [&](std::size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
    EXPECT_EQ(text(0), "RIFF");
    // The RIFF size leaves out the tag and the size field itself: 512044 - 8.
    EXPECT_EQ(u32_at(file, 4), 512036u) << "RIFF size";
    EXPECT_EQ(text(8), "WAVE");
    EXPECT_EQ(text(12), "fmt ");
    EXPECT_EQ(u32_at(file, 16), 16u) << "fmt chunk size";
    // Two neighbouring 16-bit fields are read as one 32-bit value, so the first field is the low
    // half.
    EXPECT_EQ(u32_at(file, 20), 1u | 2u << 16) << "PCM, 2 channels";
    EXPECT_EQ(u32_at(file, 24), 31250u) << "frame rate";
    EXPECT_EQ(u32_at(file, 28), 125000u) << "bytes per second";
    EXPECT_EQ(u32_at(file, 32), 4u | 16u << 16) << "block align 4, 16 bits";
    // The board finds the samples by the first "data" in the file, then reads the size after it.
    std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("data"), 36u);
    // The data size, 512000 = 0x0007D000, lowest byte first.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 40, file.begin() + 44),
              (std::vector<std::uint8_t>{0x00, 0xD0, 0x07, 0x00}));
    EXPECT_EQ(file[44], 0x34);
    EXPECT_EQ(file[45], 0x12);
}

TEST(Wav, RawHoldsOnlyLittleEndianSamples) {
    std::vector<std::int16_t> samples(286000 / 2);
    samples[1] = -2;
    auto raw = tools::encode_raw(samples);
    ASSERT_EQ(raw.size(), 286000u);
    // -2 is 0xFFFE as 16 bits. Sample 1 starts at byte 2, as there is no header.
    EXPECT_EQ(raw[2], 0xFE);
    EXPECT_EQ(raw[3], 0xFF);
}

TEST(Synth, RendersExactLengthAtMinus6dBFSWithoutClipping) {
    // The tempo is in frames per beat, and both voices last 8 beats: 8 * 16000 = 128000 frames,
    // the whole buffer.
    auto samples = tools::render_tune(parse(kFullTune, kMenuFrames), kMenuFrames);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(kMenuFrames * tools::kChannels));
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // The loudest sample may be negative, so the larger magnitude of the two extremes is compared.
    EXPECT_EQ(std::max(-int{*low}, int{*high}), 16384) << "peak of half full scale, -6 dBFS";
}

TEST(Synth, LoopPointIsSilentAndContinuous) {
    auto samples = tools::render_tune(parse(kFullTune, kMenuFrames), kMenuFrames);
    const std::size_t n = samples.size();
    for (std::size_t channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(samples[channel], 0) << "first frame, channel " << channel;
        // Samples alternate left and right, so the last frame starts at n - 2.
        EXPECT_EQ(samples[n - 2 + channel], 0) << "last frame, channel " << channel;
        // Near the wrap from the last frame to the first one the envelopes are still close to
        // zero, so the loop joins without a step.
        for (std::size_t k = 1; k < 8; ++k) {
            // k = 1 is the last frame and k = 7 the seventh from the end. The limit of 1200 is
            // about 7% of the 16384 peak.
            EXPECT_LT(std::abs(samples[n - 2 * k + channel]), 1200) << k << " frames before the end";
            EXPECT_LT(std::abs(samples[2 * (k - 1) + channel]), 1200) << k - 1 << " frames in";
        }
    }
}

TEST(Synth, SilentTuneStaysSilent) {
    // A mix of rests has a peak of 0, which no factor can scale up to kPeakSample; the output must
    // simply stay zero.
    auto samples = tools::render_tune(parse("tempo 100\nvoice a sine 1 0 0\na r:4\n", 1000), 1000);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(Tune, PlacesNotesOnBeatsWithConcertPitch) {
    // At 1000 frames per beat the half-beat rest moves A4 to frame 500, and A4's one beat moves C4
    // to 1500. The '~' asks for vibrato.
    auto tune = parse("tempo 1000\nvoice v square 1 0 0\nv r:0.5 A4:1 C4:2~\n", 4000);
    ASSERT_EQ(tune.voices.size(), 1u);
    const auto &notes = tune.voices[0].notes;
    // The rest takes up time but leaves no note behind.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].start, 500);
    EXPECT_EQ(notes[0].length, 1000);
    EXPECT_DOUBLE_EQ(notes[0].frequency, 440.0);
    EXPECT_EQ(notes[1].start, 1500);
    // C4 is nine semitones below A4: 440 * 2^(-9/12) = 261.626.
    EXPECT_NEAR(notes[1].frequency, 261.626, 0.001);
    EXPECT_TRUE(notes[1].vibrato);
}

TEST(Tune, RejectsBadLinesNamingFileAndLine) {
    struct Case {
        const char *text;
        const char *message;
    };
    // The frame reported is the end of the first note that overruns: 8 beats end at 800 and fit, 3
    // more end at 1100. With 30000000 beats the first note already ends at 3000000000, so the C4:1
    // after it adds nothing to the message.
    const Case cases[] = {
        {"tempo 100\nvoice v sine 1 0 0\n\nv C4:1 H4:1\n",
         "assets/menu.tune:4: bad pitch 'H4', want a note such as C4, F#5, Bb3, or r"},
        {"tempo 100\nvoice v sine 1 0 0\nv C4:8 C4:3\n",
         "assets/menu.tune:3: voice v runs to frame 1100, past the tune's end at 1000"},
        {"tempo 100\nw C4:1\n", "assets/menu.tune:2: unknown voice or directive 'w'"},
        {"voice v sine 1 0 0\nv C4:1\n", "assets/menu.tune:2: notes before the tempo"},
        {"tempo 100\nvoice v saw 1 0 0\n", "assets/menu.tune:2: bad wave 'saw', want sine, square, triangle or noise"},
        {"tempo 100\nvoice d noise 1 0 0\nd C4:1\n", "assets/menu.tune:3: noise voice d takes 'x' or 'r', not 'C4'"},
        {"tempo 100\nvoice v sine 1 0 0\nv C4\n", "assets/menu.tune:3: bad note 'C4', want NOTE:BEATS"},
        // Lengths past the range of an int once wrapped to a negative frame and passed the check.
        {"tempo 100\nvoice v sine 1 0 0\nv C4:30000000 C4:1\n",
         "assets/menu.tune:3: voice v runs to frame 3000000000, past the tune's end at 1000"},
        {"tempo 100\nvoice v sine 1 0 0\nv r:1e300\n",
         "assets/menu.tune:3: voice v runs to frame 1e+302, past the tune's end at 1000"},
        {"tempo 1e308\nvoice v sine 1 0 0\nv C4:2\n",
         "assets/menu.tune:3: voice v runs to frame inf, past the tune's end at 1000"},
    };
    for (const Case &c : cases) {
        try {
            parse(c.text, 1000);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const tools::ToolError &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
