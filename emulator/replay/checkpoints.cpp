/*
 * Turns the board's bytes into shared pages and picks which snapshots to keep. make() reuses the
 * pages in last_memory_ and last_machine_ that still match; copy_back() writes a checkpoint out
 * again and makes its pages the ones compared with next. add() files a checkpoint by instruction
 * and then thins the map, going by a counter that each Page raises while it lives.
 */
#include "replay/checkpoints.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarvo {

Page::Page(const std::uint8_t *bytes, std::size_t count, std::shared_ptr<std::size_t> live) : live_(std::move(live)) {
    if (count)
        std::memcpy(bytes_.data(), bytes, count);
    std::memset(bytes_.data() + count, 0, kPageSize - count);
    *live_ += sizeof(Page);
}

Page::~Page() { *live_ -= sizeof(Page); }

// Takes effect at the next add(); nothing is dropped here.
void Checkpoints::set_budget(std::size_t bytes) { budget_ = bytes; }

// `bytes` as pages, from page `first` of `last` on: each one the same as there is shared.
void Checkpoints::share(std::span<const std::uint8_t> bytes, const Pages &last, Pages &pages) {
    // k goes on from the pages already there, so a second region is compared with its own pages in
    // `last`, not with the first region's.
    for (std::size_t at = 0, k = pages.size(); at < bytes.size(); at += kPageSize, ++k) {
        std::size_t count = std::min(kPageSize, bytes.size() - at);
        const std::uint8_t *now = bytes.data() + at;
        // A short last piece must match in its padding too: of 5000 machine bytes the second page
        // holds 904, and the other 3192 must be zero in the page shared.
        if (k < last.size() && std::memcmp(last[k]->bytes(), now, count) == 0 &&
            all_zero(last[k]->bytes() + count, kPageSize - count))
            pages.push_back(last[k]);
        else if (all_zero(now, count))
            pages.push_back(zeros_);
        else
            pages.push_back(std::make_shared<const Page>(now, count, live_));
    }
}

Checkpoint Checkpoints::make(const Moment &at, std::span<const std::span<std::uint8_t>> regions,
                             std::span<const std::uint8_t> machine, std::size_t inputs) {
    Checkpoint c{at, {}, {}, machine.size(), inputs};
    share(machine, last_machine_, c.machine);
    c.memory.reserve(last_memory_.size());
    for (auto region : regions)
        share(region, last_memory_, c.memory);
    // These hold their pages even after the checkpoint itself is dropped, so the pages still count
    // in bytes().
    last_memory_ = c.memory;
    last_machine_ = c.machine;
    return c;
}

std::vector<std::uint8_t> Checkpoints::copy_back(const Checkpoint &c,
                                                 std::span<const std::span<std::uint8_t>> regions) {
    // The regions must come in the order make() had them, as k runs on through one page list.
    std::size_t k = 0;
    // Most pages are as the checkpoint has them: reading both is cheaper than writing one.
    for (auto region : regions) {
        for (std::size_t at = 0; at < region.size() && k < c.memory.size(); at += kPageSize, ++k) {
            std::size_t count = std::min(kPageSize, region.size() - at);
            if (std::memcmp(region.data() + at, c.memory[k]->bytes(), count) != 0)
                std::memcpy(region.data() + at, c.memory[k]->bytes(), count);
        }
    }
    std::vector<std::uint8_t> machine(c.machine_size);
    for (std::size_t at = 0, page = 0; at < machine.size(); at += kPageSize, ++page)
        std::memcpy(machine.data() + at, c.machine[page]->bytes(), std::min(kPageSize, machine.size() - at));
    last_memory_ = c.memory;
    last_machine_ = c.machine;
    return machine;
}

void Checkpoints::add(Checkpoint c, Time now) {
    by_instruction_.insert_or_assign(c.at.instruction, std::move(c));
    thin(now);
}

// The gap dropping a checkpoint leaves, against its age: the smallest goes first.
void Checkpoints::thin(Time now) {
    // Dropping a checkpoint frees just the pages nothing else holds, so it can take several
    // rounds. Stopping at two leaves the first and the last.
    while (bytes() > budget_ && by_instruction_.size() > 2) {
        auto victim = by_instruction_.end();
        double least = 0;
        for (auto it = std::next(by_instruction_.begin()); std::next(it) != by_instruction_.end(); ++it) {
            Time gap = std::next(it)->second.at.time - std::prev(it)->second.at.time;
            // A checkpoint can lie after `now` when one is added while the board runs again
            // towards an earlier moment; its age is then 0.
            Time age = now > it->second.at.time ? now - it->second.at.time : 0;
            // With gaps of 2 s, a checkpoint 10 s old costs about 0.2 and one 1 s old about 2, so
            // the older goes. The added millisecond keeps an age of 0 from dividing by zero.
            double cost = static_cast<double>(gap) / static_cast<double>(age + kMillisecond);
            if (victim == by_instruction_.end() || cost < least)
                victim = it, least = cost;
        }
        by_instruction_.erase(victim);
    }
}

const Checkpoint *Checkpoints::at_or_before(std::uint64_t instruction) const {
    // With checkpoints at 0, 100 and 200, asking for 100 finds 200 here and steps back to 100;
    // before() finds 100 and steps back to 0.
    auto it = by_instruction_.upper_bound(instruction);
    return it == by_instruction_.begin() ? nullptr : &std::prev(it)->second;
}

const Checkpoint *Checkpoints::before(std::uint64_t instruction) const {
    auto it = by_instruction_.lower_bound(instruction);
    return it == by_instruction_.begin() ? nullptr : &std::prev(it)->second;
}

void Checkpoints::drop_after(std::uint64_t instruction) {
    // upper_bound() leaves a checkpoint at `instruction` itself in place.
    by_instruction_.erase(by_instruction_.upper_bound(instruction), by_instruction_.end());
}

void Checkpoints::clear() { by_instruction_.clear(); }

std::string Checkpoints::summary() const {
    if (by_instruction_.empty())
        return "no checkpoints";
    char text[128];
    std::snprintf(text, sizeof text, "%zu checkpoint%s, %.3f s to %.3f s, %.1f of %.1f MB", count(),
                  count() == 1 ? "" : "s", to_seconds(by_instruction_.begin()->second.at.time),
                  to_seconds(by_instruction_.rbegin()->second.at.time), static_cast<double>(bytes()) / (1 << 20),
                  static_cast<double>(budget_) / (1 << 20));
    return text;
}

}  // namespace tarvo
