// The virtual clock and its event queue.
//
// Time advances only when the CPU executes instructions (the MCLK cycles the core counts for
// them) or when the CPU is idle and the board skips ahead to the next event. Devices put
// their future events (timer expiry, a byte leaving the UART, a DMA request) on the one queue;
// events due at the same time run in the order they were scheduled, so every run is repeatable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/state_io.h"
#include "core/time.h"

namespace tarvo {

class Scheduler {
public:
    using Callback = std::function<void()>;
    using EventId = std::uint64_t;

    Time now() const { return now_; }
    std::uint32_t mclk() const { return mclk_hz_; }
    void set_mclk(std::uint32_t hz);

    // The board time that `cycles` MCLK cycles take from now, rounded up to a whole picosecond.
    Time cycles(std::uint64_t cycles) const;
    // Advances the clock by `cycles` MCLK cycles (fractions of a picosecond are carried).
    void advance_cycles(std::uint64_t cycles);
    // The most cycles that advance_cycles can add and leave the clock still before `when` (0
    // if it is not before `when` now).
    std::uint64_t cycles_before(Time when) const;
    // Moves the clock forward to `when` (never backwards); for an idle CPU.
    void advance_to(Time when);

    EventId at(Time when, Callback callback);
    EventId after(Time delay, Callback callback) { return at(now_ + delay, std::move(callback)); }
    // A pending event's place on the queue: its time and its rank among the events of that
    // time. A model saves it with its state and, restored, arms its event again in that place,
    // so that events due together run in the order they always ran in.
    struct Place {
        Time due = 0;
        std::uint64_t rank = 0;
        TARVO_STATE_FIELDS(due, rank)
    };
    std::optional<Place> place(EventId id) const;
    // The place an event scheduled now for `when` takes.
    Place next_place(Time when) { return {when, next_rank_++}; }
    EventId at(const Place &place, Callback callback);
    // A model's event `id` replaced by one in `place` (none if there is no place).
    void rearm(EventId &id, const std::optional<Place> &place, Callback callback) {
        cancel(id);
        id = place ? at(*place, std::move(callback)) : 0;
    }
    // Cancelling an event that already ran, or id 0, does nothing.
    void cancel(EventId id);
    Time next_due() const { return events_.empty() ? kNever : std::get<0>(events_.begin()->first); }
    // Runs every event due at or before now, in order; events they schedule for now run too.
    void run_due();
    // Moves the clock to `when`, running each event on the way at its own instant (for device
    // models run without a CPU).
    void run_until(Time when);
    void clear();
    // The clock's position: its time, the fraction of a picosecond it carries and its MCLK. A
    // run goes back to an earlier position with the events on the queue left as they are.
    struct Position {
        Time now;
        std::uint64_t remainder;
        std::uint32_t mclk_hz;
        Time cycle;
        TARVO_STATE_FIELDS(now, remainder, mclk_hz, cycle)
    };
    Position position() const { return {now_, remainder_, mclk_hz_, cycle_}; }
    void set_position(const Position &p) {
        now_ = p.now, remainder_ = p.remainder, mclk_hz_ = p.mclk_hz, cycle_ = p.cycle;
    }
    // The clock's own state: its position and the rank the next event gets. The models' events
    // are theirs to save; those of the board's user stay on the queue as they are.
    struct State {
        Position position;
        std::uint64_t next_rank;
        TARVO_STATE_FIELDS(position, next_rank)
    };
    State state() const { return {position(), next_rank_}; }
    void restore(const State &s) { set_position(s.position), next_rank_ = s.next_rank; }
    // `observer` hears of every event as it runs: the instant it was due and its id.
    void set_observer(std::function<void(Time due, EventId id)> observer) { observer_ = std::move(observer); }

private:
    using Key = std::tuple<Time, std::uint64_t, EventId>;  // due, rank, id

    Time now_ = 0;
    std::uint64_t remainder_ = 0;     // picoseconds x mclk not yet added to now_
    Time cycle_ = kSecond / 8000000;  // the picoseconds of one cycle when a whole number, else 0
    std::uint32_t mclk_hz_ = 8000000;
    EventId next_id_ = 1;  // never reused, even across a restore
    std::uint64_t next_rank_ = 1;
    std::map<Key, Callback> events_;
    std::unordered_map<EventId, Place> pending_;
    std::function<void(Time, EventId)> observer_;
};

}  // namespace tarvo
