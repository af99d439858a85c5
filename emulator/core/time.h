// Board time: picoseconds since reset, on one virtual clock.
#pragma once

#include <cstdint>

namespace tarvo {

using Time = std::uint64_t;

// Defines board time as a picosecond count, with its larger units and conversions to
// floating-point seconds and milliseconds.
inline constexpr Time kPicosecond = 1;
inline constexpr Time kNanosecond = 1000;
inline constexpr Time kMicrosecond = 1000 * kNanosecond;
inline constexpr Time kMillisecond = 1000 * kMicrosecond;
inline constexpr Time kSecond = 1000 * kMillisecond;
// The largest Time, so no other compares later; adding a delay to it wraps round.
inline constexpr Time kNever = ~Time{0};

constexpr double to_seconds(Time t) { return static_cast<double>(t) / static_cast<double>(kSecond); }
constexpr double to_ms(Time t) { return static_cast<double>(t) / static_cast<double>(kMillisecond); }

}  // namespace tarvo
