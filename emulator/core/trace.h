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
// A filter narrows it: `io=uart0,timers` keeps the io lines of those devices (a device's name,
// or a word of it, in any case), `io=UTXH0` one register, `io=0x01d00000-0x01d0002f` an address
// range; `@2s..3s` keeps the lines of that board-time window (either end may be left out).
//
// A trace holds kTraceLimit bytes at most: the line that would pass it is replaced by one that
// says the trace stops there, and the run goes on untraced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.h"

namespace tarvo {

enum class TraceKind : unsigned { Io = 1, Irq = 2, Exc = 4, Unimp = 8, Guest = 16 };

inline constexpr std::uint64_t kTraceLimit = std::uint64_t{1} << 30;

// Which io lines, and when, a trace keeps (see above); the default keeps everything.
struct TraceFilter {
    std::vector<std::string> io_names;                               // devices or registers
    std::vector<std::pair<std::uint32_t, std::uint32_t>> io_ranges;  // first and last address
    Time from = 0, until = kNever;

    bool wants_io(std::uint32_t address, std::string_view device, std::string_view reg) const;
    bool covers(Time at) const { return at >= from && at < until; }
};

// What --trace names: the kinds, and the filter.
struct TraceChoice {
    unsigned kinds = 0;
    TraceFilter filter;
};

class Trace {
public:
    // "io,irq,exc" (or "all") as a set of kinds; throws std::invalid_argument naming a bad one.
    static unsigned parse_kinds(std::string_view text) { return parse(text).kinds; }
    // The same with a filter: "io=uart0,timers,irq@2s..3s".
    static TraceChoice parse(std::string_view text);

    // Lines of the kinds in `kinds` go to `out` (not closed here), none when `kinds` is 0, up to
    // `limit` bytes.
    void start(unsigned kinds, std::FILE *out, std::uint64_t limit = kTraceLimit) {
        kinds_ = kinds, out_ = out, limit_ = limit, written_ = 0;
    }
    void set_filter(TraceFilter filter) { filter_ = std::move(filter); }
    bool on(TraceKind kind) const { return kinds_ & static_cast<unsigned>(kind); }
    // Whether an io line of this access is kept (the time window aside).
    bool wants_io(std::uint32_t address, std::string_view device, std::string_view reg) const {
        return filter_.wants_io(address, device, reg);
    }
    void line(TraceKind kind, Time at, std::optional<std::uint32_t> pc, const std::string &text);

private:
    unsigned kinds_ = 0;
    std::FILE *out_ = nullptr;
    TraceFilter filter_;
    std::uint64_t limit_ = kTraceLimit, written_ = 0;
};

}  // namespace tarvo
