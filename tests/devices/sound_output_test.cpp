// The sound output: the codec's frames to the listener, frames and silence to each output
// listener, the silence of a stopped stream for its board time, and a board reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rig_audio.h"

namespace tarvo {
namespace {

using namespace map;

constexpr Time kPeriod = 32 * kMicrosecond;  // a frame at 31250 Hz

class SoundOutputTest : public ::testing::Test {
protected:
    SoundOutputTest() {
        sound.add_output_listener([this](std::int16_t l, std::int16_t r) { carried.push_back({l, r}); });
    }
    // The IIS on its pins, 16-bit stereo at 31250 Hz, the FIFO fed by the CPU.
    void set_up_iis() {
        a.rig.write(PCONC, 0xff);
        a.rig.write(PCONE, 0x20000);
        a.rig.write(IISPSR, 0x77);
        a.rig.write(IISFCON, 0x300);
        a.rig.write(IISMOD, 0x89);
    }

    AudioRig a;
    SoundOutput &sound = a.sound;
    std::vector<StereoFrame> carried;
};

// Frames the IIS has made but not handed over yet are carried by carry_to_now(); the third frame
// found the FIFO empty.
TEST_F(SoundOutputTest, FramesReachBothListenersAndCarryToNowHandsOverWhatIsDue) {
    set_up_iis();
    for (std::uint32_t v : {100u, 0xff9cu, 200u, 0xff38u})
        a.rig.write(IISFIF, v);
    a.rig.write(IISCON, 0x03);
    a.rig.advance(3 * kPeriod);
    sound.carry_to_now();

    std::vector<StereoFrame> want = {{100, -100}, {200, -200}, {0, 0}};
    EXPECT_EQ(a.heard, want);
    EXPECT_EQ(carried, want);
}

// Stopped for ten frame periods, the stream's output carries ten silent frames to the output
// listener (flush() hands it the silence once it is a period old), not to the listener of the
// codec's frames.
TEST_F(SoundOutputTest, AStoppedStreamIsCarriedAsSilenceForItsBoardTime) {
    set_up_iis();
    auto play_two = [&](int first) {
        for (int v : {first, -first, first + 1, -first - 1})
            a.rig.write(IISFIF, static_cast<std::uint16_t>(v));
        a.rig.write(IISCON, 0x03);
        a.advance(2 * kPeriod);
        a.rig.write(IISCON, 0x02);
    };
    play_two(100);
    a.advance(10 * kPeriod);
    sound.flush();
    EXPECT_EQ(carried.size(), 2u + 9u) << "silence up to a period ago";
    play_two(300);
    sound.carry_to_now();

    std::vector<StereoFrame> want = {{100, -100}, {101, -101}};
    want.resize(12);
    want.insert(want.end(), {{300, -300}, {301, -301}});
    EXPECT_EQ(carried, want);
    EXPECT_EQ(a.heard, (std::vector<StereoFrame>{{100, -100}, {101, -101}, {300, -300}, {301, -301}}));
}

// Nothing played at all: 0.1 s of board time is 0.1 s of silence.
TEST_F(SoundOutputTest, AListenerHearsTheBoardTimeItListenedThrough) {
    a.advance(100 * kMillisecond);
    sound.carry_to_now();
    EXPECT_EQ(carried.size(), 3125u);
    EXPECT_TRUE(std::all_of(carried.begin(), carried.end(), [](StereoFrame f) { return f == StereoFrame{}; }));
}

// A listener added later hears from then on; one removed hears nothing more.
TEST_F(SoundOutputTest, EachListenerHearsFromItsAddingToItsRemoval) {
    std::vector<StereoFrame> late;
    sound.play(std::vector<StereoFrame>{{1, 2}}, 31250);
    auto id = sound.add_output_listener([&](std::int16_t l, std::int16_t r) { late.push_back({l, r}); });
    sound.play(std::vector<StereoFrame>{{3, 4}}, 31250);
    sound.remove_output_listener(id);
    sound.play(std::vector<StereoFrame>{{5, 6}}, 31250);
    EXPECT_EQ(carried, (std::vector<StereoFrame>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(late, (std::vector<StereoFrame>{{3, 4}}));
}

TEST_F(SoundOutputTest, AResetSetsTheRateBackAndKeepsTheListeners) {
    sound.play(std::vector<StereoFrame>{{1, 2}}, 20833);
    EXPECT_EQ(sound.rate(), 20833u);
    sound.reset();
    EXPECT_EQ(sound.rate(), kDefaultFrameRate);
    sound.play(std::vector<StereoFrame>{{3, 4}}, 20833);
    EXPECT_EQ(carried, (std::vector<StereoFrame>{{1, 2}, {3, 4}}));
}

}  // namespace
}  // namespace tarvo
