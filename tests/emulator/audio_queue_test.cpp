// The queue between the board's sound and the host's device: the lead before playback, an
// underrun and the wait for the lead after it, a pause, clocks that drift apart, and a device
// that stops taking frames. The device is simulated: pulls of 20 ms at a rate of its own.
#include <gtest/gtest.h>

#include <vector>

#include "ui/audio_queue.h"

namespace tarvo {
namespace {

constexpr std::uint32_t kRate = 31250;
const std::size_t kLead = static_cast<std::size_t>(AudioQueue::kLead * kRate);

// Frames numbered from `first`, so that their order shows.
std::vector<StereoFrame> numbered(std::size_t count, int first = 1) {
    std::vector<StereoFrame> frames;
    for (std::size_t k = 0; k < count; ++k)
        frames.push_back({static_cast<std::int16_t>(first + static_cast<int>(k % 30000)), 0});
    return frames;
}

std::vector<StereoFrame> pull(AudioQueue &q, std::size_t count) {
    std::vector<StereoFrame> out(count, StereoFrame{-1, -1});
    q.pull(out);
    return out;
}

TEST(AudioQueue, PlaysSilenceUntilTheLeadIsQueuedThenTheFramesInOrder) {
    AudioQueue q(kRate);
    q.push(numbered(kLead - 1));
    EXPECT_EQ(pull(q, 100), std::vector<StereoFrame>(100)) << "a frame short of the lead";
    EXPECT_FALSE(q.playing());
    q.push(numbered(1, static_cast<int>(kLead)));
    EXPECT_EQ(pull(q, 100), numbered(100));
    EXPECT_EQ(q.underruns(), 0u);
}

TEST(AudioQueue, AnUnderrunPlaysSilenceForWhatIsMissingAndWaitsForTheLeadAgain) {
    AudioQueue q(kRate);
    q.push(numbered(kLead));
    pull(q, kLead - 3);
    std::vector<StereoFrame> want = numbered(3, static_cast<int>(kLead) - 2);
    want.resize(10);
    EXPECT_EQ(pull(q, 10), want) << "the last three frames, then silence";
    EXPECT_EQ(q.underruns(), 1u);
    q.push(numbered(50));
    EXPECT_EQ(pull(q, 10), std::vector<StereoFrame>(10)) << "waiting for the lead";
    EXPECT_EQ(q.underruns(), 1u) << "the wait is the same underrun";
}

TEST(AudioQueue, AfterAPauseItWaitsForTheLeadWithoutAnUnderrun) {
    AudioQueue q(kRate);
    q.push(numbered(kLead));
    pull(q, 100);
    q.restart();
    EXPECT_EQ(pull(q, 10), std::vector<StereoFrame>(10));
    q.push(numbered(100));
    EXPECT_EQ(pull(q, 10)[0], (StereoFrame{101, 0})) << "the frames queued before the pause play first";
    EXPECT_EQ(q.underruns(), 0u);
}

// Two minutes of a device a little faster or slower than the board: the queue stays near its
// lead, with no underrun and no skip.
TEST(AudioQueue, ClocksThatDriftApartNeitherRunItDryNorLetItGrow) {
    for (double device_speed : {0.996, 1.004}) {
        SCOPED_TRACE(device_speed);
        AudioQueue q(kRate);
        double owed = 0;
        std::size_t least = kLead * 10, most = 0;
        for (int tick = 0; tick < 120 * 50; ++tick) {  // every 20 ms
            q.push(numbered(kRate / 50));
            owed += device_speed * kRate / 50;
            auto frames = static_cast<std::size_t>(owed);
            owed -= static_cast<double>(frames);
            pull(q, frames);
            if (tick > 50 * 10) {
                least = std::min(least, q.queued());
                most = std::max(most, q.queued());
            }
        }
        EXPECT_EQ(q.underruns(), 0u);
        EXPECT_EQ(q.skips(), 0u);
        EXPECT_GE(least, kLead / 2 - kRate / 50);
        EXPECT_LE(most, 2 * kLead + kRate / 50);
    }
}

TEST(AudioQueue, ADeviceThatStoppedTakingFramesComesBackToTheLead) {
    AudioQueue q(kRate);
    q.push(numbered(kLead));
    pull(q, 1);
    q.push(numbered(static_cast<std::size_t>(AudioQueue::kMost * kRate)));
    EXPECT_EQ(q.skips(), 1u);
    EXPECT_LE(q.queued(), 2 * kLead);
    EXPECT_EQ(q.underruns(), 0u);
}

}  // namespace
}  // namespace tarvo
