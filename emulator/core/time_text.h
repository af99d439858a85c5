// Board times as a person writes them: `5s`, `1500ms`, `0.25s`, or a plain number in the unit
// the place it is written in has always used (seconds for --run-for, milliseconds for
// --screenshot-at and input scripts), so older command lines and scripts keep their meaning.
#pragma once

#include <string>
#include <string_view>

#include "core/time.h"

namespace tarvo {

enum class PlainUnit { Seconds, Milliseconds };

// The longest time accepted: 100 days, well inside what the board's picosecond clock counts.
inline constexpr Time kLongestTime = 100ull * 24 * 3600 * kSecond;

struct ParsedTime {
    Time time = 0;
    std::string error;  // empty when `time` holds the value; else what is wrong with the text
    explicit operator bool() const { return error.empty(); }
};

// A non-negative decimal number, optionally followed by `s` or `ms`, up to kLongestTime.
ParsedTime parse_time(std::string_view text, PlainUnit plain);

}  // namespace tarvo
