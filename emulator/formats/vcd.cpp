/*
 * Turns reports about signals into a change dump in time order. Reports gather in a time-ordered
 * map of single changes and a list of running clocks, and write_until merges both into the file up
 * to a limit. set and set_clock first move that limit to their own time, so a change at the
 * present waits and can still be replaced. Signals are declared first, then start writes the
 * header, and finish writes what is still due.
 */
#include "formats/vcd.h"

#include <algorithm>
#include <charconv>

namespace tarvo {

namespace {

// Identifier codes: printable characters from `!` to `~`, as many as the count needs.
std::string identifier(std::size_t index) {
    std::string id;
    // Index 0 gives `!`, 93 gives `~` and 94 gives `!"`, the lowest digit first; the loop runs at
    // least once so that 0 gets a character too.
    do {
        id += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index != 0);
    return id;
}

// `board.leds` gives `board` and `leds`, an empty scope nothing. The parts are views into the
// caller's text, which must outlive them.
std::vector<std::string_view> parts_of(std::string_view scope) {
    std::vector<std::string_view> parts;
    while (!scope.empty()) {
        std::size_t dot = scope.find('.');
        parts.push_back(scope.substr(0, dot));
        scope = dot == std::string_view::npos ? std::string_view() : scope.substr(dot + 1);
    }
    return parts;
}

}  // namespace

VcdWriter::Signal VcdWriter::declare(std::string_view scope, std::string_view name, unsigned width,
                                     std::uint64_t initial) {
    // A shift by 64 is undefined, so that width gets its own mask.
    std::uint64_t mask = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    signals_.push_back({std::string(scope), std::string(name), identifier(signals_.size()), width, initial & mask});
    return signals_.size() - 1;
}

// Closes and opens only the scopes that differ from the signal before: going from `board.leds` to
// `board.uart` writes one $upscope and one $scope.
void VcdWriter::write_scopes() {
    std::vector<std::string_view> open;
    for (const Declared &d : signals_) {
        auto parts = parts_of(d.scope);
        std::size_t same = 0;
        while (same < open.size() && same < parts.size() && open[same] == parts[same])
            ++same;
        for (; open.size() > same; open.pop_back())
            std::fputs("$upscope $end\n", out_);
        for (; open.size() < parts.size(); open.push_back(parts[open.size()]))
            std::fprintf(out_, "$scope module %.*s $end\n", static_cast<int>(parts[open.size()].size()),
                         parts[open.size()].data());
        if (d.width == 1)
            std::fprintf(out_, "$var wire 1 %s %s $end\n", d.id.c_str(), d.name.c_str());
        else
            std::fprintf(out_, "$var wire %u %s %s [%u:0] $end\n", d.width, d.id.c_str(), d.name.c_str(), d.width - 1);
    }
    for (; !open.empty(); open.pop_back())
        std::fputs("$upscope $end\n", out_);
}

void VcdWriter::start(Time at) {
    std::fputs("$version tarvo-emu $end\n$timescale 1ps $end\n", out_);
    write_scopes();
    std::fprintf(out_, "$enddefinitions $end\n#%llu\n$dumpvars\n", static_cast<unsigned long long>(at));
    for (const Declared &d : signals_)
        write_value(d, d.value);
    std::fputs("$end\n", out_);
    written_ = stamp_ = at;
    started_ = true;
}

void VcdWriter::write_value(const Declared &d, std::uint64_t value) {
    // The longest line is b, 64 bits, a space, an identifier of at most 10 characters and the
    // newline, 77 in all.
    char line[96];
    char *p = line;
    if (d.width == 1) {
        *p++ = (value & 1) ? '1' : '0';
    } else {
        *p++ = 'b';
        for (unsigned bit = d.width; bit-- > 0;)
            *p++ = ((value >> bit) & 1) ? '1' : '0';
        *p++ = ' ';
    }
    p = std::copy(d.id.begin(), d.id.end(), p);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), out_);
}

void VcdWriter::write_change(Time at, Signal signal, std::uint64_t value) {
    Declared &d = signals_[signal];
    // Returning before the stamp keeps a report without effect from leaving a bare time in the
    // file.
    if (d.value == value)
        return;
    if (at != stamp_) {
        char stamp[32] = "#";
        auto end = std::to_chars(stamp + 1, stamp + sizeof stamp - 1, at).ptr;
        *end++ = '\n';
        std::fwrite(stamp, 1, static_cast<std::size_t>(end - stamp), out_);
        stamp_ = at;
    }
    write_value(d, value);
    d.value = value;
}

// The changes told ahead and the clocks' edges, merged in time order; at one time, the edges
// come first.
void VcdWriter::write_until(Time before) {
    if (!started_ || before <= written_)
        return;
    for (;;) {
        auto clock = std::min_element(clocks_.begin(), clocks_.end(),
                                      [](const Running &a, const Running &b) { return a.next() < b.next(); });
        Time edge = clock == clocks_.end() ? kNever : clock->next();
        Time change = ahead_.empty() ? kNever : ahead_.begin()->first;
        // Stops short of `before` itself, since more may still be told for that time.
        if (std::min(edge, change) >= before)
            break;
        if (edge <= change) {
            write_change(edge, clock->signal, clock->level());
            // The period moves on only after a second half's edge. With start 0 and period 10 the
            // edges fall at 0, 5, 10 and 15.
            clock->period += clock->second;
            clock->second = !clock->second;
        } else {
            write_change(change, ahead_.begin()->second.signal, ahead_.begin()->second.value);
            ahead_.erase(ahead_.begin());
        }
    }
    written_ = before;
}

void VcdWriter::set(Signal signal, std::uint64_t value, Time now) {
    now = std::max(now, written_);
    write_until(now);
    // Drops what this signal was told for `now` or later, so that of two reports at one time only
    // the last remains.
    for (auto it = ahead_.lower_bound(now); it != ahead_.end();)
        it = it->second.signal == signal ? ahead_.erase(it) : std::next(it);
    ahead_.insert({now, {signal, value}});
}

void VcdWriter::set_ahead(Signal signal, std::uint64_t value, Time at) {
    if (at < written_)
        set(signal, value, written_);
    else
        ahead_.insert({at, {signal, value}});
}

// A clock that starts in the middle of a half period first takes that half's level.
void VcdWriter::set_clock(Signal signal, std::optional<VcdClock> clock, Time now) {
    now = std::max(now, written_);
    write_until(now);
    std::erase_if(clocks_, [signal](const Running &r) { return r.signal == signal; });
    // Half of a period below 2 rounds to 0, which would put both edges at one time, and a period
    // of 0 could not be divided by below. The signal then keeps its value.
    if (!clock || clock->period < 2)
        return;
    Running run{signal, *clock, 0, false};
    if (now > clock->start) {
        // With start 0 and period 10, a call at 13 sets the first half's level and leaves the next
        // edge at 15; a call at 17 leaves it at 20, the start of period 2.
        Time into = now - clock->start;
        run.period = into / clock->period;
        Time within = into % clock->period;
        if (within != 0) {
            bool in_first_half = within < clock->period / 2;
            set(signal, clock->level_at(now), now);
            run.period += in_first_half ? 0 : 1;
            run.second = in_first_half;
        }
    }
    clocks_.push_back(run);
}

// After going back the board may end before what is written: the file cannot go back, and what
// was told since then stands at the first time not yet written.
void VcdWriter::finish(Time end) {
    end = std::max(end, written_);
    // write_until leaves out its own limit, so one more takes in the changes at `end`.
    write_until(end + 1);
    if (started_ && stamp_ < end)
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(end));
    std::fflush(out_);
}

}  // namespace tarvo
