/*
 * Computes what a bus read of the key matrix returns from the contacts at that instant, and keeps
 * the key-down pin in step with them. Contact changes come in through the callback given to the
 * contacts, which moves the pin first and then tells the listener.
 */
#include "devices/keypad.h"

#include <string>

namespace tarvo {

namespace {

constexpr unsigned kRows = 4, kColumns = 4;
constexpr unsigned kKeyDownPin = 1;     // PG1
constexpr unsigned kChipSelectPin = 8;  // PB8, nGCS3 in its function

}  // namespace

Keypad::Keypad(Scheduler &clock, Ports &ports, DeviceLog log)
    : ports_(ports), log_(std::move(log)), keys_(clock, kKeys, [this] { drive_key_down_line(); }) {}

void Keypad::reset() { keys_.reset(); }

void Keypad::save(StateWriter &out) const {
    keys_.save(out);
    out(undriven_);
}

void Keypad::restore(StateReader &in) {
    keys_.restore(in);
    in(undriven_);
}

void Keypad::set_key(unsigned code, bool down) { keys_.set(code, down); }

void Keypad::drive_key_down_line() {
    ports_.drive(Port::G, kKeyDownPin, !keys_.any_closed());
    if (contacts_listener_)
        contacts_listener_();
}

std::uint8_t Keypad::columns(std::uint32_t offset) const {
    std::uint8_t value = 0xf;
    // Offset 0x1a has address bit 2 low, so only row 1 is selected; key 6 (row 1, column 2) then
    // clears 0x2 and the result is 0xd.
    for (unsigned row = 0; row < kRows; ++row) {
        if ((offset >> (row + 1)) & 1u)
            continue;
        for (unsigned column = 0; column < kColumns; ++column)
            if (keys_.closed(row * kColumns + column))
                value &= static_cast<std::uint8_t>(~(0x8u >> column));
    }
    return value;
}

std::uint32_t Keypad::read(std::uint32_t offset, unsigned size) {
    // A 2-byte read gives 0xff00 here and a 1-byte read 0. Four bytes are handled apart because
    // shifting a 32-bit value by 32 is undefined.
    std::uint32_t upper = size >= 4 ? 0xffffff00u : ((1u << (8 * size)) - 1u) & ~0xffu;
    if (size != 1)
        log_.warn_once("width", std::to_string(size) + "-byte read; the matrix is read a byte at a time");
    if (ports_.function(Port::B, kChipSelectPin) != 1) {
        log_.warn_once("select", "read with PB8 not in its nGCS3 function; the bus floats");
        return upper | 0xffu;
    }
    std::uint8_t found = columns(offset);
    if (scan_listener_)
        scan_listener_(static_cast<std::uint8_t>((offset >> 1) & 0xfu), found);
    return upper | undriven_ | found;
}

void Keypad::write(std::uint32_t, std::uint32_t, unsigned) {
    log_.warn_once("write", "write ignored; the matrix is read-only");
}

}  // namespace tarvo
