/*
 * Turns each requested contact change into a level the owner can read, plus a queue of scheduler
 * events that flip it. Setting, resetting or restoring a contact first cancels its queued toggles,
 * so two chatters never mix on one contact. Saving keeps the scheduler places of pending toggles,
 * from which restoring arms them again.
 */
#include "devices/contacts.h"

#include <algorithm>

namespace tarvo {

Contacts::Contacts(Scheduler &scheduler, std::size_t count, std::function<void()> changed)
    : scheduler_(scheduler), contacts_(count), changed_(std::move(changed)) {}

// The queued events capture `this`, so none may outlive the object.
Contacts::~Contacts() {
    for (auto &c : contacts_)
        cancel_chatter(c);
}

void Contacts::cancel_chatter(Contact &contact) {
    // Toggles that have already run stay listed until this point, so their ids are passed too.
    for (const Toggle &t : contact.chatter)
        scheduler_.cancel(t.id);
    contact.chatter.clear();
}

void Contacts::set(std::size_t index, bool closed) {
    Contact &c = contacts_.at(index);
    if (c.target == closed)
        return;
    cancel_chatter(c);
    c.target = c.level = closed;
    changed_();
    if (!bounce_)
        return;
    for (std::size_t k = 0; k < kBounceToggles.size(); ++k) {
        // Even steps leave the target and odd ones return: on closing, open at 400 us, closed at
        // 1000 us, and closed for good at 5000 us (k = 5).
        bool level = (k % 2 == 0) ? !closed : closed;
        Scheduler::Place place = scheduler_.next_place(scheduler_.now() + kBounceToggles[k]);
        c.chatter.push_back({arm_toggle(place, index, level), level});
    }
}

Scheduler::EventId Contacts::arm_toggle(const Scheduler::Place &place, std::size_t index, bool level) {
    return scheduler_.at(place, [this, index, level] {
        contacts_[index].level = level;
        changed_();
    });
}

void Contacts::save(StateWriter &out) const {
    out(bounce_, static_cast<std::uint64_t>(contacts_.size()));
    for (const Contact &c : contacts_) {
        std::vector<std::pair<Scheduler::Place, bool>> toggles;
        // A toggle with no place left is skipped, so the count written below covers just those
        // still to come.
        for (const Toggle &t : c.chatter)
            if (auto place = scheduler_.place(t.id))
                toggles.emplace_back(*place, t.level);
        out(c.target, c.level, static_cast<std::uint64_t>(toggles.size()));
        for (const auto &[place, level] : toggles)
            out(place, level);
    }
}

// Does not run `changed_`, unlike reset().
void Contacts::restore(StateReader &in) {
    std::uint64_t count = 0;
    in(bounce_, count);
    in.require(count == contacts_.size(), "another count of contacts");
    for (std::size_t index = 0; index < contacts_.size(); ++index) {
        Contact &c = contacts_[index];
        cancel_chatter(c);
        std::uint64_t toggles = 0;
        in(c.target, c.level, toggles);
        in.require(toggles <= kBounceToggles.size(), "a chatter longer than a contact's");
        for (; toggles > 0; --toggles) {
            Scheduler::Place place;
            bool level = false;
            in(place, level);
            c.chatter.push_back({arm_toggle(place, index, level), level});
        }
    }
}

bool Contacts::any_closed() const {
    return std::any_of(contacts_.begin(), contacts_.end(), [](const Contact &c) { return c.level; });
}

void Contacts::reset() {
    for (auto &c : contacts_) {
        cancel_chatter(c);
        // A chatter cut midway may have left the level opposite to the target.
        c.level = c.target;
    }
    changed_();
}

}  // namespace tarvo
