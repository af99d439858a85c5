// The sound on its way from the board to the host's sound device: the front end pushes what the
// board's output carried (one frame per frame period of board time, silences included) as the
// board runs, and the device's callback pulls what it plays, on the device's own thread.
//
// Playback starts once a lead of kLead is queued, which covers the host's hiccups (a slow frame,
// a busy core). A pull that finds too little queued is an underrun: the device plays silence for
// what was missing and waits for the lead again, so a hiccup costs one gap rather than a
// stutter. The device's clock and the board's clock (paced to the wall clock) drift apart a
// little: while the queue stays more than twice the lead, one frame in kTrimEvery is left out as
// frames come, and while it stays under half the lead one frame in kTrimEvery is queued twice,
// which keeps it near the lead without a sound anyone hears. A queue past kMost (a device that
// stopped taking frames) goes back to the lead, leaving out its oldest frames: a skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "devices/sound_output.h"

namespace tarvo {

class AudioQueue {
public:
    static constexpr double kLead = 0.15, kMost = 0.6;  // seconds
    static constexpr unsigned kTrimEvery = 200;

    explicit AudioQueue(std::uint32_t rate);

    void push(std::span<const StereoFrame> frames);
    // Fills `out` with what plays next.
    void pull(std::span<StereoFrame> out);
    // The board's clock stood still (a pause): playback waits for the lead again, and the wait
    // is no underrun.
    void restart();

    unsigned underruns() const;
    unsigned skips() const;
    std::size_t queued() const;
    bool playing() const;

private:
    void put(StereoFrame frame);
    StereoFrame take();

    const std::size_t lead_, most_;
    mutable std::mutex mutex_;
    std::vector<StereoFrame> ring_;
    std::size_t head_ = 0, count_ = 0;
    bool playing_ = false;  // false while waiting for the lead
    unsigned trim_ = 0;     // frames pushed since the last one left out or doubled
    unsigned underruns_ = 0, skips_ = 0;
};

}  // namespace tarvo
