/*
 * Each change of a contact sets its level at once and, with bounce on, queues timed events that
 * flip it and report through the same callback. A new change, a reset or destruction first cancels
 * the events still queued.
 */
#include "devices/contacts.h"

#include <algorithm>

namespace tarvo {

Contacts::Contacts(Scheduler &scheduler, std::size_t count, std::function<void()> changed)
    : scheduler_(scheduler), contacts_(count), changed_(std::move(changed)) {}

Contacts::~Contacts() {
    // The queued events capture `this`, so none may outlive the object.
    for (auto &c : contacts_)
        cancel_chatter(c);
}

void Contacts::cancel_chatter(Contact &contact) {
    for (auto id : contact.chatter)
        scheduler_.cancel(id);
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
    // Even k gives the opposite of the new state, so a closing contact opens at 400 us, closes at
    // 1000 us and ends closed at 5000 us.
    for (std::size_t k = 0; k < kBounceToggles.size(); ++k) {
        bool level = (k % 2 == 0) ? !closed : closed;
        c.chatter.push_back(scheduler_.after(kBounceToggles[k], [this, index, level] {
            contacts_[index].level = level;
            changed_();
        }));
    }
}

bool Contacts::any_closed() const {
    return std::any_of(contacts_.begin(), contacts_.end(), [](const Contact &c) { return c.level; });
}

void Contacts::reset() {
    for (auto &c : contacts_) {
        cancel_chatter(c);
        c.level = c.target;
    }
    changed_();
}

}  // namespace tarvo
