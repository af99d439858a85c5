// A Value Change Dump (IEEE 1364 VCD) written as the board runs: the signals declared first, in
// nested scopes, then their changes in board time (one unit a picosecond), each written only
// when the value changes.
//
// Changes come as the board tells them: at the present board time; ahead of it (the bits of a
// serial character, told as the character starts); or as a clock that toggles by itself (the
// writer makes its edges as time passes). What is told at a board time is final for the times
// before it, so each report writes what is due before its time and holds the rest. A change
// told for the present replaces what was told ahead for that signal from then on. A report for
// a time already written (the board running a stretch again to go back) takes effect at the
// first time not yet written: run again the same way, it changes nothing, and a run that goes
// another way from there still shows each signal as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace tarvo {

// A clock that toggles by itself: from `start` on, each `period` begins with half a period at
// its first level (low, or high with `first_high`) and ends with the other half at the other.
struct VcdClock {
    Time start, period;
    bool first_high = false;
    // Its level at `t` (from `start` on).
    bool level_at(Time t) const { return ((t - start) % period < period / 2) == first_high; }
};

class VcdWriter {
public:
    using Signal = std::size_t;

    // Writes to `out`, which stays open.
    explicit VcdWriter(std::FILE *out) : out_(out) {}

    // A signal of `width` bits (1..64) in `scope` (dotted: "board.leds"), with its value at the
    // start. Declarations of one scope come together, before start().
    Signal declare(std::string_view scope, std::string_view name, unsigned width, std::uint64_t initial);
    // The header and every signal's first value, at board time `at`.
    void start(Time at);

    // `signal` takes `value` at the present board time `now`.
    void set(Signal signal, std::uint64_t value, Time now);
    // `signal` will take `value` at `at`, ahead of the present.
    void set_ahead(Signal signal, std::uint64_t value, Time at);
    // From `now` on, `signal` follows `clock`; or, given nothing, stays where it is.
    void set_clock(Signal signal, std::optional<VcdClock> clock, Time now);

    // Writes everything due up to and including `end`, and a last time stamp there; what was
    // told for later is left out.
    void finish(Time end);
    // Whether writing the file failed.
    bool failed() const { return std::ferror(out_) != 0; }

private:
    struct Declared {
        std::string scope, name, id;
        unsigned width;
        std::uint64_t value;  // as last written
    };
    struct Ahead {
        Signal signal;
        std::uint64_t value;
    };
    struct Running {
        Signal signal;
        VcdClock clock;
        std::uint64_t period;  // the period of the next edge
        bool second;           // whether the next edge begins its second half
        Time next() const { return clock.start + period * clock.period + (second ? clock.period / 2 : 0); }
        bool level() const { return second != clock.first_high; }
    };

    void write_until(Time before);
    void write_change(Time at, Signal signal, std::uint64_t value);
    void write_value(const Declared &d, std::uint64_t value);
    void write_scopes();

    std::FILE *out_;
    std::vector<Declared> signals_;
    std::multimap<Time, Ahead> ahead_;
    std::vector<Running> clocks_;
    Time written_ = 0;  // every change before this time is written
    Time stamp_ = 0;    // the last time stamp written
    bool started_ = false;
};

}  // namespace tarvo
