// The sound the codec makes: 16-bit stereo frames at the rate of the IIS stream, after the
// codec's volume, mute and converter power (see codec.h).
//
// Every frame goes to the listener, if one is set (the window front end plays them), and to
// the WAV file being recorded, if any. Frames come only while the IIS interface runs: a paused
// or stopped stream adds nothing, so a recording holds the played sound without the pauses.
// The WAV header takes the rate of the first frame recorded; a later change of rate is warned
// about once and the file keeps its first rate. A board reset does not stop a recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <span>

#include "core/device.h"
#include "core/log.h"

namespace tarvo {

class Iis;

struct StereoFrame {
    std::int16_t left = 0, right = 0;
    bool operator==(const StereoFrame &) const = default;
};
// "(left, right)": for test failure messages.
std::ostream &operator<<(std::ostream &out, const StereoFrame &frame);

// The frame rate of the IIS with MCLK at 64 MHz and its prescaler dividing by 8, at 256 x fs.
inline constexpr std::uint32_t kDefaultFrameRate = 31250;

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
    // Records everything the codec plays from now on into a WAV file, completed by finish().
    // False if the file cannot be written.
    bool record_wav(const std::filesystem::path &file);
    // Completes the WAV header and closes the file; false (with a warning) if writing it failed.
    bool finish();
    // Frames reach the output in batches a little behind the board's clock (a couple of
    // milliseconds at most); this hands over every frame due at the present board time.
    void flush();

    using Listener = std::function<void(std::int16_t left, std::int16_t right)>;
    void set_listener(Listener listener) { listener_ = std::move(listener); }
    // The frame rate of the stream, in frames a second.
    std::uint32_t rate() const { return rate_; }

    // Called by the codec with the frames it turned into sound.
    void play(std::span<const StereoFrame> frames, std::uint32_t rate);

private:
    void write_header(std::uint32_t data_bytes);
    // Completes the header and closes the file; false if writing it failed.
    bool close_wav();

    Iis &stream_;
    DeviceLog log_;
    Listener listener_;
    std::uint32_t rate_ = kDefaultFrameRate;
    std::ofstream wav_;
    std::filesystem::path wav_path_;
    std::uint32_t wav_rate_ = 0;  // 0 until the first frame is recorded
    std::uint64_t wav_frames_ = 0;
};

}  // namespace tarvo
