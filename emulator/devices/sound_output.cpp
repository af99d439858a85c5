#include "devices/sound_output.h"

#include <algorithm>
#include <ostream>

#include "devices/iis.h"

namespace tarvo {

std::ostream &operator<<(std::ostream &out, const StereoFrame &frame) {
    return out << "(" << frame.left << ", " << frame.right << ")";
}

void SoundOutput::reset() { rate_ = kDefaultFrameRate; }

// What reached the host's sound and the WAV file is output, not the board's state.
void SoundOutput::save(StateWriter &out) const { out(rate_); }

void SoundOutput::restore(StateReader &in) {
    in(rate_);
    in.require(rate_ != 0, "a sound output of no rate");
}

// A frame still to come may carry the last frame period: its silence waits for it.
void SoundOutput::flush() {
    stream_.catch_up();
    Time now = stream_.now();
    if (now > frame_period())
        carry_silence_to(now - frame_period());
}

void SoundOutput::carry_to_now() {
    stream_.catch_up();
    carry_silence_to(stream_.now());
}

SoundOutput::ListenerId SoundOutput::add_output_listener(Listener listener) {
    flush();
    output_listeners_.emplace_back(next_listener_, std::move(listener));
    return next_listener_++;
}

// Neither the stream nor the board's clock is looked at: a listener may leave as the board goes.
void SoundOutput::remove_output_listener(ListenerId id) {
    std::erase_if(output_listeners_, [id](const auto &entry) { return entry.first == id; });
}

// The batch ends where the stream says its frames reach; the time before it that no frame
// carried is silence.
void SoundOutput::play(std::span<const StereoFrame> frames, std::uint32_t rate) {
    rate_ = rate;
    Time length = frames.size() * frame_period();
    Time end = stream_.delivered_until();
    carry_silence_to(end > length ? end - length : 0);
    if (!listener_ && output_listeners_.empty()) {
        carried_until_ += length;  // what carry() would add, frame by frame, with nowhere to go
        return;
    }
    for (const auto &f : frames) {
        if (listener_)
            listener_(f.left, f.right);
        carry(f);
    }
}

void SoundOutput::carry_silence_to(Time until) {
    Time period = frame_period();
    if (until <= carried_until_ || until - carried_until_ < period / 2)
        return;
    std::uint64_t frames = (until - carried_until_ + period / 2) / period;
    if (output_listeners_.empty()) {
        carried_until_ += frames * period;
        return;
    }
    for (std::uint64_t k = 0; k < frames; ++k)
        carry({});
}

void SoundOutput::carry(StereoFrame frame) {
    carried_until_ += frame_period();
    for (const auto &[id, listener] : output_listeners_)
        listener(frame.left, frame.right);
}

}  // namespace tarvo
