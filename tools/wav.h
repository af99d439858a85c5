#pragma once
// Sound files as the board's streaming layer reads them: a canonical 44-byte RIFF/WAVE header
// (PCM, 2 channels, 16 bits, 31250 Hz) whose "data" chunk size sits at offset 40 and whose
// samples start at offset 44, or the bare samples with no header at all.

#include <cstdint>
#include <span>
#include <vector>

namespace tools {

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples);
std::vector<std::uint8_t> encode_raw(std::span<const std::int16_t> samples);

}  // namespace tools
