// A readable, greppable record of what the firmware does to the board, one line per event:
//
//     <board seconds> <kind> pc=<address> <what happened>
//
// Kinds: `io` every device register access (read or write, register name, address, value,
// size), `irq` interrupt requests, entries and returns, `exc` exceptions entered, `unimp`
// accesses to registers or behaviour the board does not model, `guest` the firmware's errors
// (stores to ROM, accesses where nothing answers). The PC is the instruction that caused the
// event, or `host` when the host (a test, the debugger) made the access.
//
// A trace holds kTraceLimit bytes at most: the line that would pass it is replaced by one that
// says the trace stops there, and the run goes on untraced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"

namespace tarvo {

enum class TraceKind : unsigned { Io = 1, Irq = 2, Exc = 4, Unimp = 8, Guest = 16 };

inline constexpr std::uint64_t kTraceLimit = std::uint64_t{1} << 30;

class Trace {
public:
    // "io,irq,exc" (or "all") as a set of kinds; throws std::invalid_argument naming a bad one.
    static unsigned parse_kinds(std::string_view text);

    // Lines of the kinds in `kinds` go to `out` (not closed here), none when `kinds` is 0, up to
    // `limit` bytes.
    void start(unsigned kinds, std::FILE *out, std::uint64_t limit = kTraceLimit) {
        kinds_ = kinds, out_ = out, limit_ = limit, written_ = 0;
    }
    bool on(TraceKind kind) const { return kinds_ & static_cast<unsigned>(kind); }
    void line(TraceKind kind, Time at, std::optional<std::uint32_t> pc, const std::string &text);

private:
    unsigned kinds_ = 0;
    std::FILE *out_ = nullptr;
    std::uint64_t limit_ = kTraceLimit, written_ = 0;
};

}  // namespace tarvo
