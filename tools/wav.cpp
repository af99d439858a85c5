/*
 * Turns 16-bit samples into little-endian bytes, bare or behind a WAV header. The helpers only
 * append to the vector, so the order of calls in encode_wav is the file layout.
 */
#include "wav.h"

#include <string_view>

#include "audio.h"

namespace tools {
namespace {

void put_text(std::vector<std::uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Keeps only the low 16 bits, low byte first: 31250 (0x7A12) becomes 12 7A.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put_u16(out, value & 0xFFFFu);
    put_u16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> encode_raw(std::span<const std::int16_t> samples)
{
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    // The unsigned cast keeps the two's-complement bits, so -2 becomes 0xFFFE and is written FE
    // FF.
    for (std::int16_t sample : samples)
        put_u16(out, static_cast<std::uint16_t>(sample));
    return out;
}

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples)
{
    auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderSize + data_bytes);
    put_text(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes: 100 data bytes give 36 + 100 =
    // 136.
    put_u32(out, static_cast<std::uint32_t>(kWavHeaderSize - 8) + data_bytes);
    put_text(out, "WAVE");
    put_text(out, "fmt ");
    put_u32(out, 16);  // format chunk size
    put_u16(out, 1);   // PCM
    put_u16(out, kChannels);
    put_u32(out, kFrameRate);
    put_u32(out, kFrameRate * kBytesPerFrame);  // bytes per second
    put_u16(out, kBytesPerFrame);               // block align
    put_u16(out, 16);                           // bits per sample
    put_text(out, "data");
    put_u32(out, data_bytes);
    auto pcm = encode_raw(samples);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

}  // namespace tools
