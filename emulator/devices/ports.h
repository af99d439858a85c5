// I/O ports A to G and the external interrupts EINT0..7.
//
// Modelled: each pin's direction from its PCON field (ports A and B: 0 output, 1 function; the
// others: 00 input, 01 output, anything else a function), the output latches, the level a pin
// carries (the latch for an output, otherwise what a board device drives onto it, otherwise the
// pull-up's 1), PDAT reads returning that level, and EINT0..7 on PG0..PG7 when their PCONG field
// is 11, triggered as EXTINT says (levels, edges), with EINT4..7 latched in EXTINTPND (write 1
// to clear) and sharing one controller request that stays up while any of their bits is set.
// Not modelled: an undriven pin with its pull-up off floats; it reads 1 here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/device.h"

namespace tarvo {

class Board;

enum class Port { A, B, C, D, E, F, G };

class Ports : public Device {
public:
    explicit Ports(Board &board);
    std::string_view name() const override { return "I/O ports"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    bool is_output(Port port, unsigned pin) const;
    // The configuration field of a pin (ports A and B: one bit, F5..F8: three bits, else two).
    unsigned function(Port port, unsigned pin) const;
    // The level on a pin: the latch of an output, else the external drive, else 1.
    bool level(Port port, unsigned pin) const;
    std::uint32_t latch(Port port) const { return state_[index(port)].data; }
    std::uint32_t config(Port port) const { return state_[index(port)].config; }
    // A board device drives an input pin (nullopt releases it).
    void drive(Port port, unsigned pin, std::optional<bool> level);

    // Called after every write of a port's data or configuration register.
    using Listener = std::function<void(Port)>;
    void on_write(Listener listener) { listeners_.push_back(std::move(listener)); }

    std::uint32_t extintpnd() const { return extintpnd_; }

private:
    struct PortState {
        std::uint32_t config = 0, data = 0, pullup = 0;
        std::uint32_t driven = 0;   // pins a board device drives
        std::uint32_t external = 0; // the levels it drives them to
    };
    static std::size_t index(Port port) { return static_cast<std::size_t>(port); }
    void update_eints();
    void notify(Port port);

    Board &board_;
    std::array<PortState, 7> state_{};
    std::uint32_t spucr_ = 0, extint_ = 0, extintpnd_ = 0;
    std::array<bool, 8> eint_level_{};
    std::vector<Listener> listeners_;
};

}  // namespace tarvo
