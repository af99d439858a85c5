// The two push buttons: left on PG6 (EINT6), right on PG7 (EINT7), each closing its pin to ground.
//
// Modelled: a button held down drives its pin low; released, it leaves the pin to the port's
// pull-up, which reads 1. The port model turns the edges into EINT6/EINT7 requests and their
// EXTINTPND bits. Buttons may bounce (see Contacts). The buttons sit on no bus address.
// Not modelled: a released pin with its pull-up off floats; the port model reads it as 1.
#pragma once

#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "devices/contacts.h"
#include "devices/ports.h"

namespace tarvo {

class Buttons : public Part {
public:
    static constexpr unsigned kButtons = 2;  // 0 left, 1 right

    // The contacts chatter on `clock`; the buttons close PG6 and PG7 of `ports`.
    Buttons(Scheduler &clock, Ports &ports);
    std::string_view name() const override { return "push buttons"; }
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;

    // Button `index` (0 left, 1 right) pressed (true) or released.
    void set_button(unsigned index, bool down);
    // The button's contact at this instant (true while down, chatter included).
    bool button_down(unsigned index) const { return buttons_.closed(index); }
    // Contact bounce for the presses and releases that follow.
    void set_bounce(bool on) { buttons_.set_bounce(on); }
    // `listener` hears of every change of a button's contact (chatter included), once its pin
    // follows it.
    void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void drive_pins();

    Ports &ports_;
    Contacts buttons_;
    std::function<void()> listener_;
};

}  // namespace tarvo
