// WAV files of PCM samples: the canonical 44-byte header, and a writer of 16-bit stereo frames
// that completes the header's sizes when the file is closed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace tarvo {

// RIFF, "WAVE", a 16-byte "fmt " chunk, then "data" at offset 36 with its size at 40.
inline constexpr std::size_t kWavHeaderBytes = 44;

struct WavFormat {
    std::uint32_t rate;      // frames a second
    std::uint16_t channels;  // samples a frame
    std::uint16_t bits;      // of each sample
};

// The header of a file whose data chunk holds `data_bytes` bytes.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(const WavFormat &format, std::uint32_t data_bytes);

// A WAV file of 16-bit stereo frames, written as they come.
class WavWriter {
public:
    // Creates or empties `file`, with a header of no frames at `rate` for now; false if it cannot
    // be written.
    bool open(const std::filesystem::path &file, std::uint32_t rate);
    // One frame; past the most frames a data chunk's 32-bit size counts, frames are left out.
    void put(std::int16_t left, std::int16_t right);
    // Completes the header for the frames written, at `rate`, and closes the file; false if any
    // write failed. True when no file is open.
    bool close(std::uint32_t rate);

private:
    void write_header(std::uint32_t rate);

    std::ofstream out_;
    std::uint64_t frames_ = 0;
};

}  // namespace tarvo
