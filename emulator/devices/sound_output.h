// The sound the codec makes: 16-bit stereo frames at the rate of the IIS stream, after the
// codec's volume, mute and converter power (see codec.h), and what the board's audio output
// carries from them.
//
// The codec's frames go to the listener, if one is set, as they are made. The output carries
// them and, for the board time in which the stream made none (the interface stopped or idle,
// its pins elsewhere), silence at the stream's rate: so the output listener (the window's
// speaker) and the WAV file being recorded, if any, get one frame per frame period of board
// time, and a recording lasts as long as the board time it covers, within a frame. The silence
// for a stretch without frames goes out when the next frame comes, or at flush() once the
// stretch is a frame period old. A recording may have a gain of its own (see Amplifier); without
// one it is the codec's exact output. The WAV header takes the rate of the first frame recorded;
// a later change of rate is warned about once and the file keeps its first rate. A board reset
// does not stop a recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <span>

#include "core/device.h"
#include "core/log.h"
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

// An amplifier after the codec, with its gain in dB, and a peak limiter: a frame that the gain
// would take past 1 dB under full scale lowers the gain at once, just enough, and the gain then
// comes back over about a quarter of a second, so loud passages are held there instead of
// clipping. At 0 dB the frames pass unchanged.
class Amplifier {
public:
    static constexpr double kMinGainDb = -60, kMaxGainDb = 40;

    explicit Amplifier(double gain_db = 0);
    // Clamped to kMinGainDb..kMaxGainDb.
    void set_gain_db(double gain_db);
    double gain_db() const { return gain_db_; }
    StereoFrame operator()(StereoFrame in);

private:
    double gain_db_ = 0, gain_ = 1;
    double applied_ = 1;  // the gain in force: below gain_ while the limiter holds a peak down
};

class SoundOutput : public Part {
public:
    std::string_view name() const override { return "sound output"; }
    // The frames come from the codec, a little behind `stream`, the IIS that makes them.
    SoundOutput(Iis &stream, DeviceLog log);
    // Completes a recording that finish() did not; a failure then goes unreported, since the
    // board's log may be gone already (an exit that skips finish()).
    ~SoundOutput();
    SoundOutput(const SoundOutput &) = delete;
    SoundOutput &operator=(const SoundOutput &) = delete;

    // A board reset: the stream's rate goes back to its default; a recording carries on.
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    // Records everything the output carries from now on into a WAV file, through an amplifier
    // of `gain_db`, completed by finish(). False if the file cannot be written.
    bool record_wav(const std::filesystem::path &file, double gain_db = 0);
    // Carries the output up to the present board time and completes the WAV header and closes
    // the file; false (with a warning) if writing it failed.
    bool finish();
    // Frames reach the output in batches a little behind the board's clock (a couple of
    // milliseconds at most); this hands over every frame due at the present board time, and the
    // silence of a stopped stream up to a frame period ago.
    void flush();

    using Listener = std::function<void(std::int16_t left, std::int16_t right)>;
    // The codec's frames, only while the stream makes them.
    void set_listener(Listener listener) { listener_ = std::move(listener); }
    // What the output carries, frames and silence, from the present board time on.
    void set_output_listener(Listener listener);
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
    void write_frame(StereoFrame frame);
    void write_header(std::uint32_t data_bytes);
    // Completes the header and closes the file; false if writing it failed.
    bool close_wav();

    Iis &stream_;
    DeviceLog log_;
    Listener listener_, output_listener_;
    std::uint32_t rate_ = kDefaultFrameRate;
    Time carried_until_ = 0;  // the board time the output has carried sound or silence up to
    std::ofstream wav_;
    std::filesystem::path wav_path_;
    Amplifier wav_gain_;
    std::uint32_t wav_rate_ = 0;  // 0 until the first frame is recorded
    std::uint64_t wav_frames_ = 0;
};

}  // namespace tarvo
