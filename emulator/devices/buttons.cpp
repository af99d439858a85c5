#include "devices/buttons.h"

#include "board.h"
#include "devices/ports.h"

namespace tarvo {

namespace {

constexpr unsigned kPins[Buttons::kButtons] = {6, 7};  // PG6 left, PG7 right

}  // namespace

Buttons::Buttons(Board &board) : board_(board), buttons_(board.scheduler(), kButtons, [this] { drive_pins(); }) {}

void Buttons::reset() { buttons_.reset(); }

void Buttons::set_button(unsigned index, bool down) { buttons_.set(index, down); }

void Buttons::drive_pins() {
    for (unsigned i = 0; i < kButtons; ++i)
        board_.ports().drive(Port::G, kPins[i], buttons_.closed(i) ? std::optional<bool>(false) : std::nullopt);
}

}  // namespace tarvo
