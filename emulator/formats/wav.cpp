/*
 * Streams samples to disk behind a header whose sizes are known only at the end. The header is
 * written twice: at opening for no frames, to take up its 44 bytes, and at closing over the same
 * bytes with the frames counted in between.
 */
#include "formats/wav.h"

#include <limits>

namespace tarvo {

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint32_t kFormatChunkBytes = 16;
constexpr std::uint32_t kBytesPerFrame = 4;
// Leaves room for the header in the 32-bit RIFF size: 1,073,741,812 frames make 4,294,967,248 data
// bytes, and the 36 header bytes it also counts still fit.
constexpr std::uint64_t kMaxFrames = (std::numeric_limits<std::uint32_t>::max() - kWavHeaderBytes) / kBytesPerFrame;

class HeaderBytes {
public:
    void text(const char (&four)[5]) {
        for (int k = 0; k < 4; ++k)
            bytes[at++] = static_cast<std::uint8_t>(four[k]);
    }
    void u16(std::uint32_t v) {
        bytes[at++] = static_cast<std::uint8_t>(v);
        bytes[at++] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xffffu);
        u16(v >> 16);
    }

    std::array<std::uint8_t, kWavHeaderBytes> bytes{};
    std::size_t at = 0;
};

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header(const WavFormat &format, std::uint32_t data_bytes) {
    // Bits round up to whole bytes, so stereo at 12 or 16 bits takes 4 bytes a frame.
    std::uint32_t block = format.channels * ((format.bits + 7u) / 8u);
    HeaderBytes h;
    h.text("RIFF");
    h.u32(static_cast<std::uint32_t>(kWavHeaderBytes - 8) + data_bytes);
    h.text("WAVE");
    h.text("fmt ");
    h.u32(kFormatChunkBytes);
    h.u16(kPcm);
    h.u16(format.channels);
    h.u32(format.rate);
    h.u32(format.rate * block);  // bytes a second
    h.u16(block);                // bytes a frame
    h.u16(format.bits);
    h.text("data");
    h.u32(data_bytes);
    return h.bytes;
}

bool WavWriter::open(const std::filesystem::path &file, std::uint32_t rate) {
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_)
        return false;
    frames_ = 0;
    write_header(rate);
    return static_cast<bool>(out_);
}

void WavWriter::put(std::int16_t left, std::int16_t right) {
    if (frames_ >= kMaxFrames)
        return;
    const char bytes[kBytesPerFrame] = {static_cast<char>(left), static_cast<char>(left >> 8), static_cast<char>(right),
                                        static_cast<char>(right >> 8)};
    out_.write(bytes, kBytesPerFrame);
    ++frames_;
}

bool WavWriter::close(std::uint32_t rate) {
    if (!out_.is_open())
        return true;
    write_header(rate);
    out_.close();
    // A failed write leaves the stream failed, so this result covers the frames put earlier too.
    return static_cast<bool>(out_);
}

void WavWriter::write_header(std::uint32_t rate) {
    auto header = wav_header({rate, 2, 16}, static_cast<std::uint32_t>(frames_ * kBytesPerFrame));
    // Leaves the position right after the header, so a call between frames would make the next
    // ones overwrite the first.
    out_.seekp(0);
    out_.write(reinterpret_cast<const char *>(header.data()), static_cast<std::streamsize>(header.size()));
}

}  // namespace tarvo
