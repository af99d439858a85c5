/*
 * Passes sound frames between two threads through a fixed ring buffer, with one mutex around each
 * public call. Pushing nudges the fill level towards the lead, and pulling starts and stops
 * playback by that level.
 */
#include "ui/audio_queue.h"

#include <algorithm>

namespace tarvo {

AudioQueue::AudioQueue(std::uint32_t rate)
    : lead_(static_cast<std::size_t>(kLead * rate)), most_(static_cast<std::size_t>(kMost * rate)), ring_(most_) {}

void AudioQueue::push(std::span<const StereoFrame> frames) {
    std::lock_guard lock(mutex_);
    for (const StereoFrame &f : frames) {
        // At 48000 frames a second the lead is 7200, so high means above 14400 and low under 3600.
        // Filling up before playback is not low, and trim_ advances only outside that range.
        bool high = count_ > 2 * lead_, low = playing_ && count_ < lead_ / 2;
        if ((high || low) && ++trim_ == kTrimEvery) {
            trim_ = 0;
            if (high)
                continue;
            put(f);
        }
        put(f);
    }
}

void AudioQueue::put(StereoFrame frame) {
    if (count_ == most_) {
        // At 48000 a full ring of 28800 drops its oldest 21600 frames, leaving 7200.
        std::size_t dropped = count_ - lead_;
        head_ = (head_ + dropped) % ring_.size();
        count_ -= dropped;
        ++skips_;
    }
    ring_[(head_ + count_++) % ring_.size()] = frame;
}

// The caller holds the mutex and has checked that count_ is above zero.
StereoFrame AudioQueue::take() {
    StereoFrame f = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return f;
}

void AudioQueue::pull(std::span<StereoFrame> out) {
    std::lock_guard lock(mutex_);
    if (!playing_ && count_ >= lead_)
        playing_ = true;
    std::size_t k = 0;
    if (playing_) {
        for (; k < out.size() && count_ > 0; ++k)
            out[k] = take();
        if (k < out.size()) {
            ++underruns_;
            playing_ = false;
        }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(k), out.end(), StereoFrame{});
}

void AudioQueue::restart() {
    std::lock_guard lock(mutex_);
    playing_ = false;
}

unsigned AudioQueue::underruns() const {
    std::lock_guard lock(mutex_);
    return underruns_;
}

unsigned AudioQueue::skips() const {
    std::lock_guard lock(mutex_);
    return skips_;
}

std::size_t AudioQueue::queued() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool AudioQueue::playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

}  // namespace tarvo
