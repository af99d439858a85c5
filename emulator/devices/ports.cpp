#include "devices/ports.h"

#include "board.h"
#include "devices/intc.h"

namespace tarvo {

namespace {

constexpr unsigned kPins[] = {10, 11, 16, 8, 9, 9, 8};

// Register offsets of each port: configuration, data, pull-up (none for A and B).
struct Layout {
    std::uint32_t con, dat, pup;
};
constexpr Layout kLayout[] = {
    {0x00, 0x04, 0}, {0x08, 0x0c, 0}, {0x10, 0x14, 0x18}, {0x1c, 0x20, 0x24},
    {0x28, 0x2c, 0x30}, {0x34, 0x38, 0x3c}, {0x40, 0x44, 0x48},
};
constexpr std::uint32_t SPUCR = 0x4c, EXTINT = 0x50, EXTINTPND = 0x54;

constexpr std::uint32_t pin_mask(Port p) { return (1u << kPins[static_cast<int>(p)]) - 1u; }

// EINT0..3 have their own controller bits (25..22); EINT4..7 share bit 21.
constexpr unsigned eint_bit(unsigned n) { return n < 4 ? 25 - n : 21; }

}  // namespace

Ports::Ports(Board &board) : board_(board) { reset(); }

void Ports::reset() {
    for (auto &s : state_)
        s = PortState{};
    state_[index(Port::A)].config = 0x3ff;
    state_[index(Port::B)].config = 0x7ff;
    spucr_ = extint_ = extintpnd_ = 0;
    eint_level_.fill(true);
}

unsigned Ports::function(Port port, unsigned pin) const {
    std::uint32_t con = state_[index(port)].config;
    if (port == Port::A || port == Port::B)
        return (con >> pin) & 1u;
    if (port == Port::F && pin >= 5)
        return (con >> (10 + 3 * (pin - 5))) & 7u;
    return (con >> (2 * pin)) & 3u;
}

bool Ports::is_output(Port port, unsigned pin) const {
    unsigned f = function(port, pin);
    return (port == Port::A || port == Port::B) ? f == 0 : f == 1;
}

bool Ports::level(Port port, unsigned pin) const {
    const PortState &s = state_[index(port)];
    if (is_output(port, pin))
        return (s.data >> pin) & 1u;
    if ((s.driven >> pin) & 1u)
        return (s.external >> pin) & 1u;
    return true;
}

void Ports::drive(Port port, unsigned pin, std::optional<bool> lvl) {
    PortState &s = state_[index(port)];
    std::uint32_t bit = 1u << pin;
    s.driven = lvl ? (s.driven | bit) : (s.driven & ~bit);
    s.external = (lvl && *lvl) ? (s.external | bit) : (s.external & ~bit);
    if (port == Port::G)
        update_eints();
}

std::uint32_t Ports::read(std::uint32_t offset, unsigned size) {
    std::uint32_t off = offset & ~3u;
    std::uint32_t value = 0;
    if (off == SPUCR)
        value = spucr_;
    else if (off == EXTINT)
        value = extint_;
    else if (off == EXTINTPND)
        value = extintpnd_;
    for (unsigned p = 0; p < 7; ++p) {
        const Layout &l = kLayout[p];
        const PortState &s = state_[p];
        if (off == l.con)
            value = s.config;
        else if (off == l.pup && l.pup)
            value = s.pullup;
        else if (off == l.dat) {
            for (unsigned pin = 0; pin < kPins[p]; ++pin)
                value |= std::uint32_t{level(static_cast<Port>(p), pin)} << pin;
        }
    }
    return lane(value, offset, size);
}

void Ports::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    std::uint32_t off = offset & ~3u;
    if (off == SPUCR)
        spucr_ = value & 0x7;
    else if (off == EXTINT)
        extint_ = value;
    else if (off == EXTINTPND)
        extintpnd_ &= ~(value & 0xf);
    for (unsigned p = 0; p < 7; ++p) {
        const Layout &l = kLayout[p];
        PortState &s = state_[p];
        Port port = static_cast<Port>(p);
        if (off == l.con)
            s.config = value;
        else if (off == l.pup && l.pup)
            s.pullup = value & pin_mask(port);
        else if (off == l.dat)
            s.data = value & pin_mask(port);
        else
            continue;
        notify(port);
    }
    update_eints();
}

void Ports::notify(Port port) {
    for (auto &listener : listeners_)
        listener(port);
}

// Trigger codes of EXTINT: 000 low level, 001 high level, 01x falling edge, 10x rising edge,
// 11x both edges.
void Ports::update_eints() {
    auto &intc = board_.intc();
    for (unsigned n = 0; n < 8; ++n) {
        bool is_eint = function(Port::G, n) == 3;
        bool now = is_eint ? level(Port::G, n) : true;
        bool before = eint_level_[n];
        eint_level_[n] = now;
        if (!is_eint)
            continue;
        unsigned trigger = (extint_ >> (4 * n)) & 7u;
        bool level_active = (trigger == 0 && !now) || (trigger == 1 && now);
        bool edge = (trigger >= 2 && trigger <= 3 && before && !now) ||
                    (trigger >= 4 && trigger <= 5 && !before && now) || (trigger >= 6 && before != now);
        if (n < 4) {
            if (trigger <= 1)
                intc.set_line(eint_bit(n), level_active);
            else if (edge)
                intc.pulse(eint_bit(n));
        } else if (level_active || edge) {
            extintpnd_ |= 1u << (n - 4);
        }
    }
    intc.set_line(21, extintpnd_ != 0);
}

}  // namespace tarvo
