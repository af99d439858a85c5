#include "devices/ports.h"

namespace tarvo {

namespace {

constexpr unsigned kPins[] = {10, 11, 16, 8, 9, 9, 8};

constexpr std::uint32_t pin_mask(Port p) { return (1u << kPins[static_cast<int>(p)]) - 1u; }

// Width of pin n's PCON field: one bit on ports A and B, three on PF5..PF8, two elsewhere.
constexpr unsigned config_width(Port p, unsigned n) {
    if (p == Port::A || p == Port::B)
        return 1;
    return p == Port::F && n >= 5 ? 3 : 2;
}

// PF0..PF4 fill bits 0..9 with two bits each, so PF5 starts at 10 and PF8 at 10 + 3 * 3 = 19,
// ending at bit 21. This must agree with config_width(), or neighbouring fields would overlap.
constexpr unsigned config_shift(Port p, unsigned n) {
    if (p == Port::A || p == Port::B)
        return n;
    return p == Port::F && n >= 5 ? 10 + 3 * (n - 5) : 2 * n;
}

// The pins' names ("PC13"), for the fields of each port's registers.
struct PinNames {
    char text[16][5];
};

constexpr PinNames pin_names(Port p) {
    PinNames names{};
    for (unsigned n = 0; n < 16; ++n) {
        char *t = names.text[n];
        t[0] = 'P';
        t[1] = static_cast<char>('A' + static_cast<int>(p));
        t[2] = static_cast<char>(n < 10 ? '0' + n : '1');
        t[3] = static_cast<char>(n < 10 ? '\0' : '0' + (n - 10));
    }
    return names;
}

constexpr PinNames kNames[] = {pin_names(Port::A), pin_names(Port::B), pin_names(Port::C), pin_names(Port::D),
                               pin_names(Port::E), pin_names(Port::F), pin_names(Port::G)};

// One field per pin: its PCON field, or its bit in PDAT and PUP.
struct PinFields {
    std::array<Field, 16> fields{};
    unsigned count = 0;
    constexpr std::span<const Field> span() const { return {fields.data(), count}; }
};

constexpr PinFields pin_fields(Port p, bool config) {
    PinFields f{};
    f.count = kPins[static_cast<int>(p)];
    for (unsigned n = 0; n < f.count; ++n)
        f.fields[n] = {kNames[static_cast<int>(p)].text[n], static_cast<std::uint8_t>(config ? config_shift(p, n) : n),
                       static_cast<std::uint8_t>(config ? config_width(p, n) : 1)};
    return f;
}

constexpr PinFields kConfigFields[] = {pin_fields(Port::A, true), pin_fields(Port::B, true), pin_fields(Port::C, true),
                                       pin_fields(Port::D, true), pin_fields(Port::E, true), pin_fields(Port::F, true),
                                       pin_fields(Port::G, true)};
constexpr PinFields kPinFields[] = {pin_fields(Port::A, false), pin_fields(Port::B, false), pin_fields(Port::C, false),
                                    pin_fields(Port::D, false), pin_fields(Port::E, false), pin_fields(Port::F, false),
                                    pin_fields(Port::G, false)};

constexpr std::span<const Field> config_fields(Port p) { return kConfigFields[static_cast<int>(p)].span(); }
constexpr std::span<const Field> data_fields(Port p) { return kPinFields[static_cast<int>(p)].span(); }

constexpr std::uint32_t config_mask(Port p) {
    std::uint32_t mask = 0;
    for (const Field &f : config_fields(p))
        mask |= f.mask();
    return mask;
}

constexpr Field kSpucrFields[] = {{"SPUCR0", 0, 1}, {"SPUCR1", 1, 1}, {"HZ@STOP", 2, 1}};
// EXTINT: the trigger of each line, 000 low level, 001 high level, 01x falling edge, 10x rising
// edge, 11x both edges.
constexpr Field kTriggers[] = {{"EINT0", 0, 3},  {"EINT1", 4, 3},  {"EINT2", 8, 3},  {"EINT3", 12, 3},
                               {"EINT4", 16, 3}, {"EINT5", 20, 3}, {"EINT6", 24, 3}, {"EINT7", 28, 3}};
// EXTINTPND: EINT4..7 latched.
constexpr Field kLatched[] = {{"EINT4", 0, 1}, {"EINT5", 1, 1}, {"EINT6", 2, 1}, {"EINT7", 3, 1}};
// The pin function that makes PGn the line EINTn.
constexpr unsigned kEintFunction = 3;

// Each port's configuration, data and (ports C..G) pull-up registers, in the order of the table.
struct PortRegs {
    int con, dat, pup;
};
constexpr PortRegs kPortRegs[] = {{0, 1, -1},   {2, 3, -1},   {4, 5, 6},   {7, 8, 9},
                                  {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};

// SPUCR, EXTINT and EXTINTPND belong to no port and give nullopt. A reg of -1 would match port A's
// absent pull-up, so callers rule out negative indices first.
constexpr std::optional<Port> port_of(int reg) {
    for (unsigned p = 0; p < 7; ++p)
        if (reg == kPortRegs[p].con || reg == kPortRegs[p].dat || reg == kPortRegs[p].pup)
            return static_cast<Port>(p);
    return std::nullopt;
}

constexpr unsigned kEints = 8;

}  // namespace

// Ports A and B power up as their bus functions, the others as inputs with pull-ups on.
const RegisterInfo Ports::kRegisters[22] = {
    {0x00, "PCONA", 0x3ff, config_mask(Port::A), 0, config_fields(Port::A)},
    {0x04, "PDATA", 0, pin_mask(Port::A), 0, data_fields(Port::A)},
    {0x08, "PCONB", 0x7ff, config_mask(Port::B), 0, config_fields(Port::B)},
    {0x0c, "PDATB", 0, pin_mask(Port::B), 0, data_fields(Port::B)},
    {0x10, "PCONC", 0, config_mask(Port::C), 0, config_fields(Port::C)},
    {0x14, "PDATC", 0, pin_mask(Port::C), 0, data_fields(Port::C)},
    {0x18, "PUPC", 0, pin_mask(Port::C), 0, data_fields(Port::C)},
    {0x1c, "PCOND", 0, config_mask(Port::D), 0, config_fields(Port::D)},
    {0x20, "PDATD", 0, pin_mask(Port::D), 0, data_fields(Port::D)},
    {0x24, "PUPD", 0, pin_mask(Port::D), 0, data_fields(Port::D)},
    {0x28, "PCONE", 0, config_mask(Port::E), 0, config_fields(Port::E)},
    {0x2c, "PDATE", 0, pin_mask(Port::E), 0, data_fields(Port::E)},
    {0x30, "PUPE", 0, pin_mask(Port::E), 0, data_fields(Port::E)},
    {0x34, "PCONF", 0, config_mask(Port::F), 0, config_fields(Port::F)},
    {0x38, "PDATF", 0, pin_mask(Port::F), 0, data_fields(Port::F)},
    {0x3c, "PUPF", 0, pin_mask(Port::F), 0, data_fields(Port::F)},
    {0x40, "PCONG", 0, config_mask(Port::G), 0, config_fields(Port::G)},
    {0x44, "PDATG", 0, pin_mask(Port::G), 0, data_fields(Port::G)},
    {0x48, "PUPG", 0, pin_mask(Port::G), 0, data_fields(Port::G)},
    {0x4c, "SPUCR", 0, 0x7, 0, kSpucrFields},
    {0x50, "EXTINT", 0, 0x77777777, 0, kTriggers},
    {0x54, "EXTINTPND", 0, 0, 0xf, kLatched},
};

Ports::Ports(std::array<IrqLine, 4> eint0_to_3, IrqLine eint4_to_7)
    : eint0_to_3_(eint0_to_3), eint4_to_7_(eint4_to_7), regs_(kRegisters) {
    reset();
}

// The board's devices let go of the pins with the reset, and every request goes down.
void Ports::reset() {
    regs_.reset();
    for (unsigned p = 0; p < 7; ++p)
        update_outputs(static_cast<Port>(p));
    drives_ = {};
    eint_level_.fill(true);
    level_requests_ = {};
    shared_request_ = false;
    for (const IrqLine &line : eint0_to_3_)
        line.set(false);
    eint4_to_7_.set(false);
}

void Ports::save(StateWriter &out) const {
    out(regs_, drives_, outputs_, eint_level_, level_requests_, shared_request_);
}

void Ports::restore(StateReader &in) { in(regs_, drives_, outputs_, eint_level_, level_requests_, shared_request_); }

std::uint32_t Ports::latch(Port port) const { return regs_[kPortRegs[index(port)].dat]; }
std::uint32_t Ports::config(Port port) const { return regs_[kPortRegs[index(port)].con]; }

unsigned Ports::function(Port port, unsigned pin) const { return config_fields(port)[pin].of(config(port)); }

bool Ports::is_output(Port port, unsigned pin) const {
    unsigned f = function(port, pin);
    return (port == Port::A || port == Port::B) ? f == 0 : f == 1;
}

// The port's output pins, kept as its configuration register says (levels() reads them at every
// read of the data register).
void Ports::update_outputs(Port port) {
    std::uint32_t outputs = 0;
    for (unsigned pin = 0; pin < kPins[index(port)]; ++pin)
        outputs |= std::uint32_t{is_output(port, pin)} << pin;
    outputs_[index(port)] = outputs;
}

bool Ports::level(Port port, unsigned pin) const {
    const Drive &d = drives_[index(port)];
    // A drive on an output pin stays recorded but hidden, and shows as soon as the pin stops being
    // an output.
    if (is_output(port, pin))
        return (latch(port) >> pin) & 1u;
    if ((d.driven >> pin) & 1u)
        return (d.external >> pin) & 1u;
    return true;
}

// The pins of a port at once, as level() gives each: an output reads its latch, a driven input
// what drives it, an undriven input high.
std::uint32_t Ports::levels(Port port) const {
    std::uint32_t outputs = outputs_[index(port)];
    const Drive &d = drives_[index(port)];
    std::uint32_t inputs = ~d.driven | d.external;
    return ((latch(port) & outputs) | (inputs & ~outputs)) & pin_mask(port);
}

// Releasing a pin clears both of its bits, so external has no bit set that driven lacks. Listeners
// are not told, and only port G can change an EINT, so other ports skip the interrupt check.
void Ports::drive(Port port, unsigned pin, std::optional<bool> lvl) {
    Drive &d = drives_[index(port)];
    std::uint32_t bit = 1u << pin;
    d.driven = lvl ? (d.driven | bit) : (d.driven & ~bit);
    d.external = (lvl && *lvl) ? (d.external | bit) : (d.external & ~bit);
    if (port == Port::G)
        update_irq();
}

std::uint32_t Ports::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    std::optional<Port> port = port_of(i);
    // Only PDAT is worked out from the pins; a latch bit written for an input pin is stored but
    // does not show in PDAT until the pin becomes an output.
    bool data = port && i == kPortRegs[index(*port)].dat;
    return lane(data ? levels(*port) : regs_[i], offset, size);
}

void Ports::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    regs_.write(i, offset, value, size);
    if (std::optional<Port> port = port_of(i)) {
        update_outputs(*port);
        notify(*port);
    }
    update_irq();
}

void Ports::notify(Port port) {
    // A listener must not call on_write() from here, as growing the vector would invalidate this
    // loop's iterators.
    for (auto &listener : listeners_)
        listener(port);
}

// Triggers: 000 low level, 001 high level, 01x falling edge, 10x rising edge, 11x both edges.
// An edge is seen between two looks at the pin: after every write and every change of drive.
void Ports::update_irq() {
    for (unsigned n = 0; n < kEints; ++n) {
        bool is_eint = function(Port::G, n) == kEintFunction;
        bool now = is_eint ? level(Port::G, n) : true;
        bool before = eint_level_[n];
        eint_level_[n] = now;
        unsigned trigger = kTriggers[n].of(regs_[EXTINT]);
        bool level_active = is_eint && ((trigger == 0 && !now) || (trigger == 1 && now));
        bool edge = is_eint && ((trigger >= 2 && trigger <= 3 && before && !now) ||
                                (trigger >= 4 && trigger <= 5 && !before && now) || (trigger >= 6 && before != now));
        if (n >= 4) {
            if (level_active || edge)
                regs_[EXTINTPND] = kLatched[n - 4].in(regs_[EXTINTPND], 1);
            continue;
        }
        if (level_active != level_requests_[n]) {
            level_requests_[n] = level_active;
            eint0_to_3_[n].set(level_active);
        }
        if (edge)
            eint0_to_3_[n].pulse();
    }
    bool shared = regs_[EXTINTPND] != 0;
    if (shared != shared_request_) {
        shared_request_ = shared;
        eint4_to_7_.set(shared);
    }
}

}  // namespace tarvo
