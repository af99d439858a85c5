// The switch contacts the keypad and the push buttons are made of, with their bounce.
//
// Each contact is open or closed; a change takes effect at once, or, with bounce on, starts a
// fixed chatter on the board's clock (the same pattern on closing and on opening, so every run
// is repeatable). The contacts are outside the chip, so what the user holds survives a board
// reset; reset() only cuts a chatter short.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/time.h"

namespace tarvo {

// The chatter of a contact that bounces: from its first touch it toggles at these offsets and
// then rests where it was going (an even count of toggles), about 5 ms in all.
inline constexpr std::array<Time, 6> kBounceToggles = {
    400 * kMicrosecond,  1000 * kMicrosecond, 1900 * kMicrosecond,
    3000 * kMicrosecond, 3800 * kMicrosecond, 5000 * kMicrosecond,
};

// A set of switch contacts; `changed` runs after every change of any contact's level.
class Contacts {
public:
    Contacts(Scheduler &scheduler, std::size_t count, std::function<void()> changed);
    Contacts(const Contacts &) = delete;
    Contacts &operator=(const Contacts &) = delete;
    ~Contacts();

    // The user closes (true) or opens a contact; asking for the state it is going to does nothing.
    void set(std::size_t index, bool closed);
    // The contact's level at this instant (it may be chattering).
    bool closed(std::size_t index) const { return contacts_.at(index).level; }
    bool any_closed() const;
    std::size_t size() const { return contacts_.size(); }
    // Bounce applies to the changes made from now on.
    void set_bounce(bool on) { bounce_ = on; }
    bool bounce() const { return bounce_; }
    // Cancels every chatter in progress; each contact rests where the user put it.
    void reset();
    // Each contact's place and level, the bounce setting and the chatter to come.
    void save(StateWriter &out) const;
    void restore(StateReader &in);

private:
    // A toggle of the chatter: its event and the level it sets.
    struct Toggle {
        Scheduler::EventId id;
        bool level;
    };
    struct Contact {
        bool target = false;  // where the user put it
        bool level = false;   // where it is now
        std::vector<Toggle> chatter;
    };
    void cancel_chatter(Contact &contact);
    Scheduler::EventId arm_toggle(const Scheduler::Place &place, std::size_t index, bool level);

    Scheduler &scheduler_;
    std::vector<Contact> contacts_;
    std::function<void()> changed_;
    bool bounce_ = false;
};

}  // namespace tarvo
