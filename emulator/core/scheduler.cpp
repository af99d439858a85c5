/*
 * Keeps the board's clock and the queue of events waiting on it. events_ holds the callbacks
 * ordered by due time, rank and id, while pending_ finds an event's place from its id; the two
 * change together. run_due runs what the clock has already reached, and run_until first moves the
 * clock to each event.
 */
#include "core/scheduler.h"

namespace tarvo {

void Scheduler::set_mclk(std::uint32_t hz) {
    if (hz == 0 || hz == mclk_hz_)
        return;
    // The carried fraction is counted in units of the old rate, so it is dropped.
    remainder_ = 0;
    mclk_hz_ = hz;
    // 8 MHz gives 125000 here; 3 MHz does not divide evenly, gives 0 and sends advance_cycles
    // through the remainder.
    cycle_ = kSecond % hz == 0 ? kSecond / hz : 0;
}

Time Scheduler::cycles(std::uint64_t n) const {
    unsigned __int128 ps = static_cast<unsigned __int128>(n) * kSecond;
    return static_cast<Time>((ps + mclk_hz_ - 1) / mclk_hz_);
}

// With a whole number of picoseconds a cycle (64 MHz: 15625) no fraction is ever carried.
void Scheduler::advance_cycles(std::uint64_t n) {
    if (cycle_) {
        now_ += n * cycle_;
        return;
    }
    unsigned __int128 total = static_cast<unsigned __int128>(n) * kSecond + remainder_;
    now_ += static_cast<Time>(total / mclk_hz_);
    remainder_ = static_cast<std::uint64_t>(total % mclk_hz_);
}

// now + (remainder + n x 10^12) / mclk < when  <=>  n x 10^12 < (when - now) x mclk - remainder.
std::uint64_t Scheduler::cycles_before(Time when) const {
    if (when <= now_)
        return 0;
    unsigned __int128 room = static_cast<unsigned __int128>(when - now_) * mclk_hz_ - remainder_;
    // The 1 taken off makes the bound strict: at 64 MHz with `when` 31250 ps ahead and no
    // remainder, two cycles would land on it, so the answer is 1.
    unsigned __int128 n = (room - 1) / kSecond;
    return n > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(n);
}

void Scheduler::advance_to(Time when) {
    if (when > now_) {
        now_ = when;
        remainder_ = 0;
    }
}

Scheduler::EventId Scheduler::at(Time when, Callback callback) { return at(next_place(when), std::move(callback)); }

Scheduler::EventId Scheduler::at(const Place &place, Callback callback) {
    EventId id = next_id_++;
    events_.emplace(Key{place.due, place.rank, id}, std::move(callback));
    pending_.emplace(id, place);
    return id;
}

std::optional<Scheduler::Place> Scheduler::place(EventId id) const {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return std::nullopt;
    return it->second;
}

void Scheduler::cancel(EventId id) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    events_.erase({it->second.due, it->second.rank, id});
    pending_.erase(it);
}

void Scheduler::run_due() {
    while (!events_.empty() && std::get<0>(events_.begin()->first) <= now_) {
        auto node = events_.extract(events_.begin());
        auto [due, rank, id] = node.key();
        // Forgotten before its callback runs, so a callback that cancels its own id does nothing,
        // and one that clears the queue does not destroy itself.
        pending_.erase(id);
        if (observer_)
            observer_(due, id);
        node.mapped()();
    }
}

void Scheduler::run_until(Time when) {
    while (next_due() <= when) {
        advance_to(next_due());
        run_due();
    }
    advance_to(when);
}

void Scheduler::clear() {
    events_.clear();
    pending_.clear();
}

}  // namespace tarvo
