/*
 * Turns a trace option's text into a choice of kinds and a filter, and writes the trace lines that
 * pass. Trace::parse takes the window of board time off the end, then reads the comma-separated
 * words, throwing std::invalid_argument with the reason for a bad one. Trace::line tests the kind,
 * the output and the window, but not the io names and ranges: those take effect where a caller
 * asks TraceFilter::wants_io. Its count of bytes written ends the trace at a limit.
 */
#include "core/trace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "core/time_text.h"

namespace tarvo {

namespace {

struct KindName {
    const char *name;
    TraceKind kind;
};
// Read both ways: parse looks a word up by name, and name_of finds the name to print, so a kind
// left out here is printed as `?`.
constexpr KindName kKinds[] = {
    {"io", TraceKind::Io},       {"irq", TraceKind::Irq},     {"exc", TraceKind::Exc},
    {"unimp", TraceKind::Unimp}, {"guest", TraceKind::Guest},
};

const char *name_of(TraceKind kind) {
    for (const auto &k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::uint32_t> address_of(std::string_view text) {
    unsigned long value = 0;
    if (!text.starts_with("0x"))
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // The whole text must be used up, so trailing characters are refused, as is a value over 32
    // bits.
    if (error != std::errc() || end != text.data() + text.size() || text.size() == 2 || value > 0xffffffffu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A device or register name, one address (its word), or FIRST-LAST.
void add_io_item(TraceFilter &filter, std::string_view item) {
    if (item.empty())
        throw std::invalid_argument("io= wants a device, a register or an address range");
    if (!item.starts_with("0x")) {
        // Stored in lower case because wants_io compares against lowered names.
        filter.io_names.push_back(lower(item));
        return;
    }
    std::size_t dash = item.find('-');
    auto first = address_of(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : address_of(item.substr(dash + 1));
    if (!first || !last || *last < *first)
        throw std::invalid_argument("`" + std::string(item) +
                                    "` is not an address or an address range (0xFIRST-0xLAST)");
    // A lone address covers four bytes: 0x40001000 becomes 0x40001000 to 0x40001003. A written
    // range includes its last address as given.
    filter.io_ranges.push_back({*first, dash == std::string_view::npos ? *first + 3 : *last});
}

// An empty side of the window gives `none`, so `@2..` runs from 2 s with no end and `@..3` starts
// at 0.
Time window_end(std::string_view text, Time none) {
    if (text.empty())
        return none;
    ParsedTime t = parse_time(text, PlainUnit::Seconds);
    if (!t)
        throw std::invalid_argument("`" + std::string(text) + "` is not a board time (" + t.error + ")");
    return t.time;
}

}  // namespace

bool TraceFilter::wants_io(std::uint32_t address, std::string_view device, std::string_view reg) const {
    if (io_names.empty() && io_ranges.empty())
        return true;
    for (const auto &[first, last] : io_ranges)
        if (address >= first && address <= last)
            return true;
    std::string d = lower(device), r = lower(reg);
    // A register must match in full, but a part of the device's name is enough: `uart` picks a
    // device called `UART0`, not a register called `UARTDR`.
    for (const std::string &name : io_names)
        if (name == r || d.find(name) != std::string::npos)
            return true;
    return false;
}

TraceChoice Trace::parse(std::string_view text) {
    TraceChoice choice;
    if (std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        std::string_view window = text.substr(at + 1);
        std::size_t dots = window.find("..");
        if (dots == std::string_view::npos)
            throw std::invalid_argument("`@" + std::string(window) + "` is not a window of board time (@FROM..UNTIL)");
        choice.filter.from = window_end(window.substr(0, dots), 0);
        choice.filter.until = window_end(window.substr(dots + 2), kNever);
        // Equal ends are refused too, as the window would be empty.
        if (choice.filter.until <= choice.filter.from)
            throw std::invalid_argument("the window `@" + std::string(window) + "` ends before it begins");
        text = text.substr(0, at);
    }
    bool in_io = false;  // a word that names no kind goes on with io's list
    // For `io=uart0,dma,irq`, the first word adds Io and opens the list, `dma` names no kind and
    // so joins it, and `irq` adds its kind and closes it. Another bare name after that is an
    // error.
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view word = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (std::size_t equals = word.find('='); equals != std::string_view::npos) {
            if (word.substr(0, equals) != "io")
                throw std::invalid_argument("only io takes devices, registers or addresses (`" + std::string(word) +
                                            "`)");
            choice.kinds |= static_cast<unsigned>(TraceKind::Io);
            add_io_item(choice.filter, word.substr(equals + 1));
            in_io = true;
            continue;
        }
        if (word == "all") {
            choice.kinds |= 0x1f;
            in_io = false;
            continue;
        }
        auto kind =
            std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName &k) { return word == k.name; });
        if (kind != std::end(kKinds)) {
            choice.kinds |= static_cast<unsigned>(kind->kind);
            // This holds for a plain `io` as well: only `io=` opens a list, so `io,uart0` is
            // refused.
            in_io = false;
        } else if (in_io) {
            add_io_item(choice.filter, word);
        } else {
            throw std::invalid_argument("unknown trace kind `" + std::string(word) +
                                        "` (want io, irq, exc, unimp, guest or all, separated by commas)");
        }
    }
    return choice;
}

void Trace::line(TraceKind kind, Time at, std::optional<std::uint32_t> pc, const std::string &text) {
    if (!on(kind) || !out_ || !filter_.covers(at))
        return;
    char stamp[64];
    if (pc)
        std::snprintf(stamp, sizeof stamp, "%.9f %-5s pc=0x%08x ", to_seconds(at), name_of(kind), *pc);
    else
        std::snprintf(stamp, sizeof stamp, "%.9f %-5s pc=host       ", to_seconds(at), name_of(kind));
    std::string line = stamp + text + "\n";
    // A line that would pass the limit is left out whole, while one that just reaches it is
    // written. The closing note is not counted in written_, and clearing kinds_ turns the kinds
    // off so that it is not repeated.
    if (written_ + line.size() > limit_) {
        std::fprintf(out_, "%.9f trace stops here: it reached its limit of %llu bytes\n", to_seconds(at),
                     static_cast<unsigned long long>(limit_));
        kinds_ = 0;
        return;
    }
    written_ += line.size();
    std::fwrite(line.data(), 1, line.size(), out_);
}

}  // namespace tarvo
