#include "devices/sound_output.h"

#include <array>
#include <limits>
#include <ostream>

#include "devices/iis.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kBytesPerFrame = 4;
// The data chunk's size field is 32 bits; a longer recording stops growing the file there.
constexpr std::uint64_t kMaxFrames = (std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) / kBytesPerFrame;

void put16(std::ofstream &out, std::uint16_t v) {
    const std::array<char, 2> b{static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(b.data(), b.size());
}
void put32(std::ofstream &out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const StereoFrame &frame) {
    return out << "(" << frame.left << ", " << frame.right << ")";
}

SoundOutput::SoundOutput(Iis &stream, DeviceLog log) : stream_(stream), log_(std::move(log)) {}

// Neither the IIS nor the log is touched: the file is completed with what was played.
SoundOutput::~SoundOutput() { close_wav(); }

void SoundOutput::reset() { rate_ = kDefaultFrameRate; }

bool SoundOutput::record_wav(const std::filesystem::path &file) {
    finish();
    wav_.open(file, std::ios::binary | std::ios::trunc);
    if (!wav_)
        return false;
    wav_path_ = file;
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

void SoundOutput::flush() { stream_.catch_up(); }

// Frames already due at the board's present time are played before the file is closed.
bool SoundOutput::finish() {
    if (!wav_.is_open())
        return true;
    flush();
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

void SoundOutput::play(std::span<const StereoFrame> frames, std::uint32_t rate) {
    rate_ = rate;
    if (listener_)
        for (const auto &f : frames)
            listener_(f.left, f.right);
    if (!wav_.is_open())
        return;
    if (!wav_rate_)
        wav_rate_ = rate;
    if (rate != wav_rate_)
        log_.warn_once("rate " + wav_path_.string(),
                       "the stream's rate changed from " + std::to_string(wav_rate_) + " to " + std::to_string(rate) +
                           " Hz while recording " + wav_path_.string() + "; the file keeps " +
                           std::to_string(wav_rate_));
    for (const auto &f : frames) {
        if (wav_frames_ >= kMaxFrames)
            return;
        put16(wav_, static_cast<std::uint16_t>(f.left));
        put16(wav_, static_cast<std::uint16_t>(f.right));
        ++wav_frames_;
    }
}

}  // namespace tarvo
