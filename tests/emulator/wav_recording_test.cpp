// A WAV recording of the sound output: the file's header and frames, the silence of a stopped
// stream in it, its gain and the amplifier's limiter, a change of rate while recording, a board
// reset during a recording, and a file that cannot be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/amplifier.h"
#include "app/wav_recording.h"
#include "rig_audio.h"

namespace tarvo {
namespace {

using namespace map;

std::vector<std::uint8_t> read_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::uint32_t le(const std::vector<std::uint8_t> &b, std::size_t at, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned k = 0; k < bytes; ++k)
        v |= std::uint32_t{b.at(at + k)} << (8 * k);
    return v;
}

class WavRecordingTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(file); }
    std::unique_ptr<WavRecording> record(double gain_db = 0) {
        return WavRecording::start(a.sound, file, gain_db, a.rig.device_log("sound"));
    }
    // The frames of the file's data chunk.
    std::vector<StereoFrame> recorded() {
        auto bytes = read_file(file);
        std::vector<StereoFrame> frames;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4)
            frames.push_back(
                {static_cast<std::int16_t>(le(bytes, at, 2)), static_cast<std::int16_t>(le(bytes, at + 2, 2))});
        return frames;
    }

    AudioRig a;
    SoundOutput &sound = a.sound;
    // A file of each test's own: the tests run side by side.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tarvo_sound_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
         std::to_string(::getpid()) + ".wav");
};

// Frames the IIS has made but not handed over yet, and the silence of the stream stopped for
// ten periods, are in the file before finish() completes its header.
TEST_F(WavRecordingTest, TheFileHoldsWhatTheOutputCarriedUnderACompletedHeader) {
    constexpr Time kPeriod = 32 * kMicrosecond;
    a.rig.write(PCONC, 0xff);
    a.rig.write(PCONE, 0x20000);
    a.rig.write(IISPSR, 0x77);
    a.rig.write(IISFCON, 0x300);
    a.rig.write(IISMOD, 0x89);
    auto recording = record();
    ASSERT_TRUE(recording);
    for (std::uint32_t v : {100u, 0xff9cu})
        a.rig.write(IISFIF, v);
    a.rig.write(IISCON, 0x03);
    a.advance(kPeriod);
    a.rig.write(IISCON, 0x02);
    a.advance(10 * kPeriod);
    for (std::uint32_t v : {200u, 0xff38u})
        a.rig.write(IISFIF, v);
    a.rig.write(IISCON, 0x03);
    a.rig.advance(kPeriod);
    ASSERT_TRUE(recording->finish());

    std::vector<StereoFrame> want = {{100, -100}};
    want.resize(11);
    want.push_back({200, -200});
    EXPECT_EQ(recorded(), want);
    auto wav = read_file(file);
    ASSERT_EQ(wav.size(), 44u + 4 * 12u);
    struct Field {
        const char *what;
        std::size_t at;
        unsigned bytes;
        std::uint32_t want;
    } fields[] = {
        {"RIFF size", 4, 4, 36 + 48}, {"format", 20, 2, 1},      {"channels", 22, 2, 2}, {"rate", 24, 4, 31250},
        {"byte rate", 28, 4, 125000}, {"block align", 32, 2, 4}, {"bits", 34, 2, 16},    {"data size", 40, 4, 48},
    };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    for (const auto &f : fields)
        EXPECT_EQ(le(wav, f.at, f.bytes), f.want) << f.what;
}

// What the output carried before the recording started stays out of it.
TEST_F(WavRecordingTest, ARecordingStartsAtTheBoardTimeItIsMadeAt) {
    a.advance(50 * kMillisecond);
    auto recording = record();
    a.advance(100 * kMillisecond);
    recording->finish();
    EXPECT_EQ(recorded().size(), 3125u);
}

TEST_F(WavRecordingTest, ARecordingsGainScalesEveryFrame) {
    auto recording = record(6.0);
    sound.play(std::vector<StereoFrame>{{1000, -1000}, {-3, 7}}, 31250);
    recording->finish();
    EXPECT_EQ(recorded(), (std::vector<StereoFrame>{{1995, -1995}, {-6, 14}}));
}

TEST_F(WavRecordingTest, ARateChangeWhileRecordingIsWarnedAboutOnceAndTheFileKeepsItsRate) {
    auto recording = record();
    const std::vector<StereoFrame> frame = {{1, 2}};
    sound.play(frame, 31250);
    sound.play(frame, 20833);
    sound.play(frame, 62500);
    recording->finish();
    ASSERT_EQ(a.rig.warnings().size(), 1u);
    EXPECT_NE(a.rig.warnings()[0].find("from 31250 to 20833 Hz"), std::string::npos) << a.rig.warnings()[0];
    EXPECT_EQ(le(read_file(file), 24, 4), 31250u);
    EXPECT_EQ(recorded().size(), 3u) << "every frame is kept";
}

TEST_F(WavRecordingTest, ABoardResetKeepsTheRecording) {
    auto recording = record();
    sound.play(std::vector<StereoFrame>{{1, 2}}, 20833);
    sound.reset();
    sound.play(std::vector<StereoFrame>{{3, 4}}, 20833);
    recording->finish();
    EXPECT_EQ(recorded(), (std::vector<StereoFrame>{{1, 2}, {3, 4}}));
    EXPECT_EQ(le(read_file(file), 24, 4), 20833u);
    EXPECT_TRUE(a.rig.warnings().empty()) << a.rig.warnings().front();
}

TEST_F(WavRecordingTest, AFileThatCannotBeOpenedIsRefused) {
    EXPECT_EQ(WavRecording::start(sound, "/nonexistent-directory/sound.wav", 0, a.rig.device_log("sound")), nullptr);
}

// While in force, a write that would take a file past `bytes` fails (EFBIG, its signal ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    void (*handler_)(int);
    rlimit saved_{};
};

// The destructor completes a recording that finish() did not, but reports nothing: the board's
// log may be gone by then.
TEST_F(WavRecordingTest, FinishWarnsOfAFileItCouldNotWriteAndTheDestructorDoesNot) {
    Log log;
    {
        FileSizeLimit limit(16);
        auto recording = record();
        auto lost = WavRecording::start(sound, file.string() + ".lost", 0, DeviceLog(log, "sound"));
        ASSERT_TRUE(recording);
        ASSERT_TRUE(lost);
        sound.play(std::vector<StereoFrame>{{1, 2}}, 31250);
        EXPECT_FALSE(recording->finish());
    }
    std::filesystem::remove(file.string() + ".lost");
    ASSERT_EQ(a.rig.warnings().size(), 1u);
    EXPECT_NE(a.rig.warnings()[0].find(file.string() + ": writing the WAV file failed"), std::string::npos)
        << a.rig.warnings()[0];
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST(Amplifier, PassesFramesUnchangedAtZeroDecibels) {
    Amplifier unity;
    for (StereoFrame f : {StereoFrame{-32768, 32767}, StereoFrame{1, -1}, StereoFrame{12345, -54}})
        EXPECT_EQ(unity(f), f);
}

TEST(Amplifier, ScalesByItsGainAndFollowsAKnobTurnedDownAtOnce) {
    Amplifier amp(20.0);
    EXPECT_EQ(amp({100, -100}), (StereoFrame{1000, -1000}));
    amp.set_gain_db(-6.0);
    EXPECT_EQ(amp.gain_db(), -6.0);
    EXPECT_EQ(amp({1000, -1000}), (StereoFrame{501, -501}));
    amp.set_gain_db(99.0);
    EXPECT_EQ(amp.gain_db(), Amplifier::kMaxGainDb) << "clamped";
}

// The codec at full volume through +24 dB: every peak held 1 dB under full scale, each frame
// scaled as a whole (never clipped), and the full gain back after two seconds of quiet.
TEST(Amplifier, ItsLimiterHoldsPeaksAtFullScaleInsteadOfClipping) {
    Amplifier amp(24.0);
    int peak = 0;
    for (int k = 0; k < 31250; ++k) {
        auto in = static_cast<std::int16_t>(k % 64 < 32 ? 20000 : -20000);
        StereoFrame out = amp({in, static_cast<std::int16_t>(in / 2)});
        peak = std::max(peak, std::abs(int{out.left}));
        ASSERT_NEAR(out.right, out.left / 2, 1) << "frame " << k << ": the channels are scaled alike";
    }
    EXPECT_EQ(peak, 29204) << "32767 at -1 dB";
    StereoFrame quiet{};
    for (int k = 0; k < 2 * 31250; ++k)
        quiet = amp({10, -10});
    EXPECT_EQ(quiet, (StereoFrame{158, -158})) << "the gain is +24 dB again";
}

}  // namespace
}  // namespace tarvo
