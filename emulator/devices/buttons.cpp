/*
 * Turns contact states into pin levels: the contacts' callback re-drives both pins, low for a
 * closed contact and undriven for an open one, then calls the listener if one is set, so the
 * listener sees the new levels.
 */
#include "devices/buttons.h"

namespace tarvo {

namespace {

constexpr unsigned kPins[Buttons::kButtons] = {6, 7};  // PG6 left, PG7 right

}  // namespace

Buttons::Buttons(Scheduler &clock, Ports &ports) : ports_(ports), buttons_(clock, kButtons, [this] { drive_pins(); }) {}

void Buttons::reset() { buttons_.reset(); }

void Buttons::save(StateWriter &out) const { buttons_.save(out); }

void Buttons::restore(StateReader &in) { buttons_.restore(in); }

void Buttons::set_button(unsigned index, bool down) { buttons_.set(index, down); }

void Buttons::drive_pins() {
    for (unsigned i = 0; i < kButtons; ++i)
        ports_.drive(Port::G, kPins[i], buttons_.closed(i) ? std::optional<bool>(false) : std::nullopt);
    if (listener_)
        listener_();
}

}  // namespace tarvo
