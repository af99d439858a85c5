#include "devices/sound_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>

#include "devices/iis.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kBytesPerFrame = 4;
// The data chunk's size field is 32 bits; a longer recording stops growing the file there.
constexpr std::uint64_t kMaxFrames = (std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) / kBytesPerFrame;
constexpr double kFullScale = std::numeric_limits<std::int16_t>::max();
// The limiter holds peaks 1 dB under full scale, which leaves room for the overshoot of a
// resampler after it (SDL converting to the device's rate).
const double kCeiling = kFullScale * std::pow(10.0, -1.0 / 20);
// The limiter's gain comes back by this fraction of the way each frame: a time constant of
// 8000 frames, a quarter of a second at the game's rate.
constexpr double kRelease = 1.0 / 8000;

void put16(std::ofstream &out, std::uint16_t v) {
    const std::array<char, 2> b{static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(b.data(), b.size());
}
void put32(std::ofstream &out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::int16_t amplified(std::int16_t sample, double gain) {
    double v = std::round(sample * gain);
    return static_cast<std::int16_t>(std::clamp(v, -kFullScale - 1, kFullScale));
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const StereoFrame &frame) {
    return out << "(" << frame.left << ", " << frame.right << ")";
}

Amplifier::Amplifier(double gain_db) {
    set_gain_db(gain_db);
    applied_ = gain_;
}

void Amplifier::set_gain_db(double gain_db) {
    gain_db_ = std::clamp(gain_db, kMinGainDb, kMaxGainDb);
    gain_ = std::pow(10.0, gain_db_ / 20.0);
}

// The gain comes back slowly after a peak, and follows a lowered setting at once.
StereoFrame Amplifier::operator()(StereoFrame in) {
    applied_ = std::min(applied_ + (gain_ - applied_) * kRelease, gain_);
    if (gain_db_ == 0 && applied_ == 1)
        return in;
    double peak = std::max(std::abs(static_cast<double>(in.left)), std::abs(static_cast<double>(in.right)));
    if (peak * applied_ > kCeiling)
        applied_ = kCeiling / peak;
    return {amplified(in.left, applied_), amplified(in.right, applied_)};
}

SoundOutput::SoundOutput(Iis &stream, DeviceLog log) : stream_(stream), log_(std::move(log)) {}

// Neither the IIS nor the log is touched: the file is completed with what was played.
SoundOutput::~SoundOutput() { close_wav(); }

void SoundOutput::reset() { rate_ = kDefaultFrameRate; }

// What reached the host's sound and the WAV file is output, not the board's state.
void SoundOutput::save(StateWriter &out) const { out(rate_); }

void SoundOutput::restore(StateReader &in) {
    in(rate_);
    in.require(rate_ != 0, "a sound output of no rate");
}

// The recording starts at the present board time: what the output carried before stays out.
bool SoundOutput::record_wav(const std::filesystem::path &file, double gain_db) {
    finish();
    stream_.catch_up();
    carry_silence_to(stream_.now());
    wav_.open(file, std::ios::binary | std::ios::trunc);
    if (!wav_)
        return false;
    wav_path_ = file;
    wav_gain_ = Amplifier(gain_db);
    wav_rate_ = 0;
    wav_frames_ = 0;
    write_header(0);
    return static_cast<bool>(wav_);
}

// PCM, 2 channels, 16 bits: the canonical 44-byte header with "data" at offset 36.
void SoundOutput::write_header(std::uint32_t data_bytes) {
    std::uint32_t rate = wav_rate_ ? wav_rate_ : rate_;
    wav_.seekp(0);
    wav_.write("RIFF", 4);
    put32(wav_, kHeaderBytes - 8 + data_bytes);
    wav_.write("WAVEfmt ", 8);
    put32(wav_, 16);
    put16(wav_, 1);
    put16(wav_, 2);
    put32(wav_, rate);
    put32(wav_, rate * kBytesPerFrame);
    put16(wav_, kBytesPerFrame);
    put16(wav_, 16);
    wav_.write("data", 4);
    put32(wav_, data_bytes);
}

// A frame still to come may carry the last frame period: its silence waits for it.
void SoundOutput::flush() {
    stream_.catch_up();
    Time now = stream_.now();
    if (now > frame_period())
        carry_silence_to(now - frame_period());
}

void SoundOutput::set_output_listener(Listener listener) {
    flush();
    output_listener_ = std::move(listener);
}

// Frames already due at the board's present time are played before the file is closed, and the
// silence since the last one fills the recording up to that time.
bool SoundOutput::finish() {
    if (!wav_.is_open())
        return true;
    stream_.catch_up();
    carry_silence_to(stream_.now());
    if (close_wav())
        return true;
    log_.warn_once("write " + wav_path_.string(), wav_path_.string() + ": writing the WAV file failed");
    return false;
}

bool SoundOutput::close_wav() {
    if (!wav_.is_open())
        return true;
    write_header(static_cast<std::uint32_t>(wav_frames_ * kBytesPerFrame));
    wav_.close();
    return static_cast<bool>(wav_);
}

// The batch ends where the stream says its frames reach; the time before it that no frame
// carried is silence.
void SoundOutput::play(std::span<const StereoFrame> frames, std::uint32_t rate) {
    rate_ = rate;
    Time length = frames.size() * frame_period();
    Time end = stream_.delivered_until();
    carry_silence_to(end > length ? end - length : 0);
    if (!listener_ && !output_listener_ && !wav_.is_open()) {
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
    if (!output_listener_ && !wav_.is_open()) {
        carried_until_ += frames * period;
        return;
    }
    for (std::uint64_t k = 0; k < frames; ++k)
        carry({});
}

void SoundOutput::carry(StereoFrame frame) {
    carried_until_ += frame_period();
    if (output_listener_)
        output_listener_(frame.left, frame.right);
    if (wav_.is_open())
        write_frame(wav_gain_(frame));
}

void SoundOutput::write_frame(StereoFrame frame) {
    if (!wav_rate_)
        wav_rate_ = rate_;
    if (rate_ != wav_rate_)
        log_.warn_once("rate " + wav_path_.string(),
                       "the stream's rate changed from " + std::to_string(wav_rate_) + " to " + std::to_string(rate_) +
                           " Hz while recording " + wav_path_.string() + "; the file keeps " +
                           std::to_string(wav_rate_));
    if (wav_frames_ >= kMaxFrames)
        return;
    put16(wav_, static_cast<std::uint16_t>(frame.left));
    put16(wav_, static_cast<std::uint16_t>(frame.right));
    ++wav_frames_;
}

}  // namespace tarvo
