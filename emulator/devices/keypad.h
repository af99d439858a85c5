// The 4 x 4 keypad: a key matrix on the external bus (bank 3, chip select nGCS3, 0x06000000) and
// its key-down line on PG1 (EINT1).
//
// Modelled: a byte read selects every row whose address line is low (row r on address bit r + 1:
// offsets 0x1c, 0x1a, 0x16, 0x0e select rows 0..3 alone) and returns the AND of their columns in
// bits 3..0, 0 meaning down; a read that selects no row gives 1111. Key code 4r + c sits in row r
// on data bit 3 - c. Several keys down show together, each in its own row and column. Data bits
// 7..4 are not the keypad's: they read what the undriven data lines float to, 1 by default (a
// test can change them, to show that a driver ignores them). The key-down line is driven low
// while any key is down and high otherwise; the port model turns its edges into EINT1 requests.
// Keys may bounce (see Contacts). The matrix answers only while PB8 carries nGCS3: with PB8 a
// plain output the bus floats and reads 0xff.
// Chosen: a wider read returns the byte in bits 7..0 with the bits above it 1, with one warning;
// writes are ignored, with one warning.
// Not modelled: ghost keys (three keys on the corners of a rectangle showing the fourth): the
// matrix is taken to have a diode per key.
//
// Pure reads: every read. It changes nothing the firmware can see, and what it returns changes
// only with a key's contact or a port write, never with board time alone.
#pragma once

#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "devices/contacts.h"
#include "devices/ports.h"

namespace tarvo {

class Keypad : public Device {
public:
    static constexpr unsigned kKeys = 16;

    // The keys' contacts chatter on `clock`; the key-down line is PG1 of `ports`, and the
    // matrix answers only while PB8 is on its nGCS3 function.
    Keypad(Scheduler &clock, Ports &ports, DeviceLog log);
    std::string_view name() const override { return "keypad"; }
    std::string_view description() const override {
        return "a byte read selects every row whose address line is low (offsets 0x1c, 0x1a, 0x16, 0x0e\n"
               "select rows 0..3) and returns the AND of their columns in bits 3..0, 0 meaning down; key\n"
               "4r + c in row r on bit 3 - c; bits 7..4 float high; writes are ignored; the matrix answers\n"
               "while PB8 carries nGCS3, and the key-down line on PG1 (EINT1) is low while a key is down";
    }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    bool pure_read(std::uint32_t) const override { return true; }

    // Key `code` (0..15) pressed (true) or released.
    void set_key(unsigned code, bool down);
    // The key's contact at this instant (true while down, chatter included).
    bool key_down(unsigned code) const { return keys_.closed(code); }
    // Contact bounce for the presses and releases that follow.
    void set_bounce(bool on) { keys_.set_bounce(on); }
    // What data bits 7..4 of a read carry (the low four bits of `nibble`).
    void set_undriven_bits(std::uint8_t nibble) { undriven_ = static_cast<std::uint8_t>((nibble & 0xfu) << 4); }

    // `listener` hears of every change of a key's contact (chatter included), once the key-down
    // line follows it.
    void on_contacts(std::function<void()> listener) { contacts_listener_ = std::move(listener); }
    // `listener` hears every read that reaches the matrix: the row lines it drove (address bits
    // 4..1 as bits 3..0, 0 selecting the row) and the columns it found (data bits 3..0, 0 down).
    using ScanListener = std::function<void(std::uint8_t rows, std::uint8_t columns)>;
    void on_scan(ScanListener listener) { scan_listener_ = std::move(listener); }

private:
    // Columns of the rows selected by the address lines of `offset` (bits 3..0, 0 = down).
    std::uint8_t columns(std::uint32_t offset) const;
    void drive_key_down_line();

    Ports &ports_;
    DeviceLog log_;
    Contacts keys_;
    std::uint8_t undriven_ = 0xf0;
    std::function<void()> contacts_listener_;
    ScanListener scan_listener_;
};

}  // namespace tarvo
