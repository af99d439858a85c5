#include "core/trace.h"

#include <stdexcept>

namespace tarvo {

namespace {

struct KindName {
    const char *name;
    TraceKind kind;
};
constexpr KindName kKinds[] = {
    {"io", TraceKind::Io}, {"irq", TraceKind::Irq}, {"exc", TraceKind::Exc},
    {"unimp", TraceKind::Unimp}, {"guest", TraceKind::Guest},
};

const char *name_of(TraceKind kind) {
    for (const auto &k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

}  // namespace

unsigned Trace::parse_kinds(std::string_view text) {
    unsigned kinds = 0;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view word = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (word == "all") {
            kinds |= 0x1f;
            continue;
        }
        bool known = false;
        for (const auto &k : kKinds)
            if (word == k.name)
                kinds |= static_cast<unsigned>(k.kind), known = true;
        if (!known)
            throw std::invalid_argument("unknown trace kind `" + std::string(word) +
                                        "` (want io, irq, exc, unimp, guest or all, separated by commas)");
    }
    return kinds;
}

void Trace::line(TraceKind kind, Time at, std::optional<std::uint32_t> pc, const std::string &text) {
    if (!on(kind) || !out_)
        return;
    char stamp[64];
    if (pc)
        std::snprintf(stamp, sizeof stamp, "%.9f %-5s pc=0x%08x ", to_seconds(at), name_of(kind), *pc);
    else
        std::snprintf(stamp, sizeof stamp, "%.9f %-5s pc=host       ", to_seconds(at), name_of(kind));
    std::string line = stamp + text + "\n";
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
