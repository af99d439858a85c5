#pragma once
// The one sample format the board plays: 16-bit signed little-endian stereo, left first, at
// the IIS frame rate that a 64 MHz MCLK gives (8 MHz codec clock / 256).

#include <cstdint>

namespace tools {

inline constexpr int kFrameRate = 31250;
inline constexpr int kChannels = 2;
inline constexpr int kBytesPerFrame = kChannels * 2;

// Mixes are scaled so that their loudest sample is half of full scale: a -6 dBFS peak.
inline constexpr double kPeakSample = 16384.0;

}  // namespace tools
