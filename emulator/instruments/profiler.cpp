/*
 * Charges the clock cycles of a run to the call stacks they were spent on and turns them into
 * folded stacks, a function list and a summary. executed, exception and credited each add to
 * cycles_ and, through count, to one node of the call stack's path tree; the reports are worked
 * out from those counts when asked for. The call stack calls frame_changed as frames come and go,
 * which fills the handler tables when a frame ends. So finish must come before the tables are
 * read, or frames still open are absent from them.
 */
#include "instruments/profiler.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "cpu/psr.h"

namespace tarvo {

namespace {

std::string format(const char *pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

double percent(std::uint64_t part, std::uint64_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
}

}  // namespace

// functions_ is declared before stack_ and so is ready when stack_ is built from it. The callback
// captures this, so a copied or moved profiler would leave it pointing at the old object.
Profiler::Profiler(const ElfImage &image, const Cpu &cpu, const Scheduler &clock, Timeline *timeline)
    : functions_(image),
      stack_(functions_, functions_.function_named(image, kDispatcherSymbol),
             [this](const CallStack::Frame &frame, bool entered, Stamp at) { frame_changed(frame, entered, at); }),
      cpu_(cpu), clock_(clock), timeline_(timeline) {}

void Profiler::executed(std::uint32_t pc, bool thumb, std::uint32_t word, std::uint64_t cycles) {
    // Added before now() is taken, so frames that change here are stamped with this instruction's
    // cycles already counted. exception() stamps first, which puts the entry's cycles inside the
    // new frame.
    cycles_ += cycles;
    node_ = stack_.executed(pc, thumb, word, cpu_, now());
    count(node_, cycles);
    if (mask_changed())
        mask_switched(functions_.name(functions_.at(pc).label));
}

// The entry's own cycles count in the exception's frame, where the vector runs.
void Profiler::exception(Exception e, std::uint32_t at, std::uint64_t cycles) {
    stack_.exception(e, at, cpu_, now());
    cycles_ += cycles;
    count(stack_.node_at(cpu_.pc()), cycles);
    if (mask_changed())
        mask_switched(exception_name(e));
}

void Profiler::credited(std::uint64_t, std::uint64_t cycles) {
    stack_.settle();
    cycles_ += cycles;
    // No executed instruction gives a node here, so the CPU's current pc finds it.
    count(stack_.node_at(cpu_.pc()), cycles);
}

void Profiler::finish() { stack_.close(now()); }

void Profiler::count(std::uint32_t node, std::uint64_t cycles) {
    // The tree grows as new stacks appear, so the counts catch up with its whole size, new places
    // starting at 0.
    if (node >= node_cycles_.size())
        node_cycles_.resize(stack_.paths().size());
    node_cycles_[node] += cycles;
}

// The I bit went up (a stretch begins `where`) or down (the stretch ends).
void Profiler::mask_switched(const std::string &where) {
    // An empty masking_ means the bit was down, so each call flips the state. Until the stretch
    // ends, its cycles field holds the running count at its start: the instruction that masks
    // falls outside the stretch, the one that unmasks inside.
    if (!masking_) {
        masking_ = Masked{0, cycles_, clock_.now(), where};
        return;
    }
    Time length = clock_.now() - masking_->at;
    if (length > longest_.length)
        longest_ = Masked{length, cycles_ - masking_->cycles, masking_->at, masking_->where};
    masking_.reset();
}

Profiler::Masked Profiler::longest_masked() const {
    // A stretch still going on is measured up to now without closing it, so this can be asked in
    // mid-run.
    if (masking_ && clock_.now() - masking_->at > longest_.length)
        return Masked{clock_.now() - masking_->at, cycles_ - masking_->cycles, masking_->at, masking_->where};
    return longest_;
}

std::string Profiler::frame_name(const CallStack::Frame &frame) const {
    if (frame.kind != CallStack::FrameKind::Exception)
        return functions_.name(frame.label);
    std::string name = functions_.name(frame.label);
    return frame.handler ? name + " " + functions_.name(*frame.handler) : name;
}

void Profiler::frame_changed(const CallStack::Frame &frame, bool entered, Stamp at) {
    if (entered)
        return;  // an exception's handler is known once it has run
    bool exception = frame.kind == CallStack::FrameKind::Exception;
    std::string name = frame_name(frame);
    Handler &h = (exception ? interrupts_ : queued_)[name];
    // Whatever ran on top of the frame is included: entered at 1000 and left at 1250 gives 250,
    // even if an interrupt took 100 of them.
    std::uint64_t cycles = at.cycles - frame.entered.cycles;
    if (h.count == 0)
        h.first = frame.entered.time;
    h.last = frame.entered.time;
    ++h.count;
    h.cycles += cycles;
    h.min = std::min(h.min, cycles);
    h.max = std::max(h.max, cycles);
    if (timeline_)
        timeline_->span(exception ? Timeline::Track::Exceptions : Timeline::Track::QueuedHandlers, name,
                        frame.entered.time, at.time);
}

std::map<std::string, std::uint64_t> Profiler::folded() const {
    std::map<std::string, std::uint64_t> out;
    const PathTree &paths = stack_.paths();
    for (std::uint32_t node = 1; node < node_cycles_.size(); ++node) {
        if (!node_cycles_[node])
            continue;
        std::string line;
        for (std::uint32_t label : paths.labels(node))
            line += (line.empty() ? "" : ";") + functions_.name(label);
        // Different labels can share a name, and then their stacks add up in one line.
        out[line] += node_cycles_[node];
    }
    return out;
}

void Profiler::write_folded(std::ostream &out) const {
    for (const auto &[stack, cycles] : folded())
        out << stack << ' ' << cycles << '\n';
}

// A function's total counts each stack it is on once, so recursion is not counted twice.
std::vector<Profiler::Function> Profiler::functions() const {
    std::vector<Function> all(functions_.labels());
    const PathTree &paths = stack_.paths();
    for (std::uint32_t node = 1; node < node_cycles_.size(); ++node) {
        std::uint64_t cycles = node_cycles_[node];
        if (!cycles)
            continue;
        all[paths.label(node)].self += cycles;
        // Going up to the root, each label is taken once: 10 cycles on the stack main;f;f give f a
        // total of 10, not 20, and main 10.
        std::set<std::uint32_t> on_stack;
        for (std::uint32_t n = node; n != PathTree::kRoot; n = paths.parent(n))
            if (on_stack.insert(paths.label(n)).second)
                all[paths.label(n)].total += cycles;
    }
    std::vector<Function> ran;
    for (std::uint32_t label = 0; label < all.size(); ++label)
        if (all[label].total)
            ran.push_back({functions_.name(label), all[label].self, all[label].total});
    std::stable_sort(ran.begin(), ran.end(), [](const Function &a, const Function &b) { return a.self > b.self; });
    return ran;
}

std::string Profiler::summary(std::size_t top) const {
    std::string out = format("profile: %llu cycles in instructions\n", static_cast<unsigned long long>(cycles_));
    auto ran = functions();
    auto list = [&](const char *title, auto cycles_of) {
        out += format("  %-14s %6s  function\n", title, "share");
        for (std::size_t i = 0; i < std::min(top, ran.size()); ++i)
            out += format("  %14llu %5.1f%%  %s\n", static_cast<unsigned long long>(cycles_of(ran[i])),
                          percent(cycles_of(ran[i]), cycles_), ran[i].name.c_str());
    };
    list("self cycles", [](const Function &f) { return f.self; });
    // Sorts the same list again, so the table by self cycles must be written before this.
    std::stable_sort(ran.begin(), ran.end(), [](const Function &a, const Function &b) { return a.total > b.total; });
    list("total cycles", [](const Function &f) { return f.total; });
    auto handlers = [&](const char *title, const std::map<std::string, Handler> &table, bool periods) {
        if (table.empty())
            return;
        out += format("  %-34s %8s %10s %12s %10s%s\n", title, "count", "min", "mean", "max",
                      periods ? "  share of its period" : "");
        for (const auto &[name, h] : table) {
            out += format("  %-34s %8llu %10llu %12.1f %10llu", name.c_str(), static_cast<unsigned long long>(h.count),
                          static_cast<unsigned long long>(h.min), h.mean(), static_cast<unsigned long long>(h.max));
            if (periods && h.count > 1 && h.last > h.first) {
                // Entries have one gap fewer than their count: 5 entries over 40 ms give a period
                // of 10 ms. A mean of 500 cycles at 1 MHz is 0.5 ms, so 5.00% of it. A single
                // entry has no period, hence the test above.
                double period = to_seconds(h.last - h.first) / static_cast<double>(h.count - 1);
                double busy = h.mean() / clock_.mclk();
                out += format("  %5.2f%% of %.3f ms", 100 * busy / period, period * 1e3);
            }
            out += "\n";
        }
    };
    handlers("interrupts and exceptions (cycles)", interrupts_, true);
    handlers("queued handlers (cycles)", queued_, false);
    Masked masked = longest_masked();
    if (masked.length)
        out += format("  longest with IRQ masked: %.3f ms (%llu cycles), from %.3f ms in %s\n", to_ms(masked.length),
                      static_cast<unsigned long long>(masked.cycles), to_ms(masked.at), masked.where.c_str());
    return out;
}

}  // namespace tarvo
