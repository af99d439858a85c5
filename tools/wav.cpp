/*
 * Serialises 16-bit samples as bytes, either bare or behind a WAV header sized from the same data.
 * encode_wav appends the output of encode_raw, so both forms carry identical sample bytes.
 */
#include "wav.h"

#include "audio.h"
#include "formats/wav.h"

namespace tools {
namespace {

// Low byte first whatever the host's byte order: 0x1234 is appended as 0x34, 0x12. Bits above the
// lowest 16 are dropped.
void put_u16(std::vector<std::uint8_t> &out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::vector<std::uint8_t> encode_raw(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (std::int16_t sample : samples)
        put_u16(out, static_cast<std::uint16_t>(sample));
    return out;
}

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples) {
    auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(tarvo::kWavHeaderBytes + data_bytes);
    auto header = tarvo::wav_header({kFrameRate, kChannels, 16}, data_bytes);
    out.insert(out.end(), header.begin(), header.end());
    auto pcm = encode_raw(samples);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

}  // namespace tools
