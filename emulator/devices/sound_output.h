// The sound the codec makes: 16-bit stereo frames at the rate of the IIS stream, after the
// codec's volume, mute and converter power (see codec.h), and what the board's audio output
// carries from them.
//
// The codec's frames go to the listener, if one is set, as they are made. The output carries
// them and, for the board time in which the stream made none (the interface stopped or idle,
// its pins elsewhere), silence at the stream's rate: so each output listener (the window's
// speaker, a WAV recording) gets one frame per frame period of board time, and hears as much
// as the board time it listened through, within a frame. The silence for a stretch without
// frames goes out when the next frame comes, or at flush() once the stretch is a frame period
// old.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <utility>
#include <vector>

#include "core/device.h"
#include "core/state_io.h"
#include "core/time.h"

namespace tarvo {

class Iis;

struct StereoFrame {
    std::int16_t left = 0, right = 0;
    bool operator==(const StereoFrame &) const = default;
    TARVO_STATE_FIELDS(left, right)
};
// "(left, right)": for test failure messages.
std::ostream &operator<<(std::ostream &out, const StereoFrame &frame);

// The frame rate of the IIS with MCLK at 64 MHz and its prescaler dividing by 8, at 256 x fs.
inline constexpr std::uint32_t kDefaultFrameRate = 31250;

class SoundOutput : public Part {
public:
    std::string_view name() const override { return "sound output"; }
    // The frames come from the codec, a little behind `stream`, the IIS that makes them.
    explicit SoundOutput(Iis &stream) : stream_(stream) {}

    // A board reset: the stream's rate goes back to its default; the listeners stay.
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    // Frames reach the output in batches a little behind the board's clock (a couple of
    // milliseconds at most); this hands over every frame due at the present board time, and the
    // silence of a stopped stream up to a frame period ago.
    void flush();
    // Every frame due at the present board time, and the silence of a stopped stream up to that
    // time: for a listener that starts or stops hearing at this very time (a recording).
    void carry_to_now();

    using Listener = std::function<void(std::int16_t left, std::int16_t right)>;
    // The codec's frames, only while the stream makes them.
    void set_listener(Listener listener) { listener_ = std::move(listener); }
    // `listener` hears what the output carries, frames and silence, from the present board time
    // on (after a flush()), until it is removed; rate() is the rate of the frame it hears.
    using ListenerId = std::uint64_t;
    ListenerId add_output_listener(Listener listener);
    void remove_output_listener(ListenerId id);
    // The frame rate of the stream, in frames a second.
    std::uint32_t rate() const { return rate_; }

    // Called by the codec with the frames it turned into sound.
    void play(std::span<const StereoFrame> frames, std::uint32_t rate);

private:
    Time frame_period() const { return kSecond / rate_; }
    // Silence for the board time from what the output carried so far up to `until`, to the
    // nearest frame.
    void carry_silence_to(Time until);
    void carry(StereoFrame frame);

    Iis &stream_;
    Listener listener_;
    std::vector<std::pair<ListenerId, Listener>> output_listeners_;
    ListenerId next_listener_ = 0;
    std::uint32_t rate_ = kDefaultFrameRate;
    Time carried_until_ = 0;  // the board time the output has carried sound or silence up to
};

}  // namespace tarvo
