// I/O ports A to G and the external interrupts EINT0..7.
//
// Modelled: each pin's direction from its PCON field (ports A and B: 0 output, 1 function; the
// others: 00 input, 01 output, anything else a function), the output latches, the level a pin
// carries (the latch for an output, otherwise what a board device drives onto it, otherwise the
// pull-up's 1), PDAT reads returning that level, and EINT0..7 on PG0..PG7 when their PCONG field
// is 11, triggered as EXTINT says (levels, edges, both edges). EINT0..3 each have their own
// request line, held while a level trigger is active and pulsed on an edge; EINT4..7 are latched
// in EXTINTPND (write 1 to clear) and share one level line that stays up while any of their
// bits is set. A pin that leaves its EINT function, or a trigger that stops being a level, drops
// a level request at once.
// Not modelled: an undriven pin with its pull-up off floats; it reads 1 here. SPUCR is stored
// only. The GPIO clock gate (CLKCON bit 10) is not looked at: the ports work whatever it says.
// Pure reads: every register (configuration, pin levels and EXTINTPND change only with a write
// or a board device's drive, never with time alone).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/device.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

enum class Port { A, B, C, D, E, F, G };

class Ports : public Device {
public:
    // EINT0..3 each have a line of their own; EINT4..7 share one.
    Ports(std::array<IrqLine, 4> eint0_to_3, IrqLine eint4_to_7);
    std::string_view name() const override { return "I/O ports"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    bool is_output(Port port, unsigned pin) const;
    // The configuration field of a pin (ports A and B: one bit, F5..F8: three bits, else two).
    unsigned function(Port port, unsigned pin) const;
    // The level on a pin: the latch of an output, else the external drive, else 1.
    bool level(Port port, unsigned pin) const;
    std::uint32_t latch(Port port) const;
    std::uint32_t config(Port port) const;
    // A board device drives an input pin (nullopt releases it).
    void drive(Port port, unsigned pin, std::optional<bool> level);

    // Called after every write of a port's configuration, data or pull-up register.
    using Listener = std::function<void(Port)>;
    void on_write(Listener listener) { listeners_.push_back(std::move(listener)); }

    std::uint32_t extintpnd() const { return regs_[EXTINTPND]; }

private:
    enum Reg {
        PCONA,
        PDATA,
        PCONB,
        PDATB,
        PCONC,
        PDATC,
        PUPC,
        PCOND,
        PDATD,
        PUPD,
        PCONE,
        PDATE,
        PUPE,
        PCONF,
        PDATF,
        PUPF,
        PCONG,
        PDATG,
        PUPG,
        SPUCR,
        EXTINT,
        EXTINTPND,
    };
    static const RegisterInfo kRegisters[22];

    // What board devices do to the pins of one port.
    struct Drive {
        std::uint32_t driven = 0;    // pins a board device drives
        std::uint32_t external = 0;  // the levels it drives them to
        TARVO_STATE_FIELDS(driven, external)
    };
    static std::size_t index(Port port) { return static_cast<std::size_t>(port); }
    std::uint32_t levels(Port port) const;
    void update_outputs(Port port);
    void notify(Port port);
    void update_irq();

    std::array<IrqLine, 4> eint0_to_3_;
    IrqLine eint4_to_7_;
    RegisterFile regs_;
    std::array<Drive, 7> drives_{};
    std::array<std::uint32_t, 7> outputs_{};  // each port's output pins
    std::array<bool, 8> eint_level_{};        // each EINT pin's level when last looked at
    std::array<bool, 4> level_requests_{};    // EINT0..3 lines held by a level trigger
    bool shared_request_ = false;             // the EINT4..7 line
    std::vector<Listener> listeners_;
};

}  // namespace tarvo
