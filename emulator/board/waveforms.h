// The board's lines as waveforms, a VCD file in board time (--vcd), as a logic analyser on the
// board would show them. Signals, in scope `board`:
//
//   leds      left, right: 1 while lit
//   segments  latch[7:0]: the seven-segment latch as written (0 lights a segment); top,
//             upper_right, ... middle: 1 while that segment is lit
//   keypad    keys[15:0]: bit k set while key k's contact is closed (chatter included);
//             rows[3:0]: the row lines the latest read of the matrix drove (address bits 4..1,
//             0 selecting the row); columns[3:0]: the column lines that read found (data bits
//             3..0, 0 where a key is down); nkey_down: the key-down line to PG1 (EINT1), low while
//             a key is down
//   buttons   left, right: 1 while the button's contact is closed
//   irq       IRQ, FIQ: the controller's requests to the core; each source by its manual name
//             (EINT0 ... ADC): its request as the controller holds it (its INTPND bit)
//   uart0/1   tx, rx: the line, idle high, each character bit by bit at the line's rate as it
//             starts (one that a gated UART holds on the line shows once)
//   iis       lrck: the word clock, each frame's left half low (high with IISMOD bit 5), then
//             its right half (fast: off by default)
//
// The devices tell of every change through their listener hooks, so nothing is polled and a run
// without waveforms pays nothing. Listening changes nothing the firmware sees: a run is the
// same with waveforms or without. A board has one set of waveforms at a time: each hook holds
// one listener.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/iis.h"
#include "formats/vcd.h"

namespace tarvo {

class Board;

class Waveforms {
public:
    // The signals a selection names, as flags in the order of signal_names(): comma-separated
    // scopes (leds, segments, keypad, buttons, irq, uart0, uart1, iis), signals in them
    // (uart0.tx, irq.EINT1; any case), or `all`; empty, every scope but iis. Throws
    // std::invalid_argument naming a word it does not know.
    static std::vector<bool> select(std::string_view selection);
    // Every signal, as scope.name.
    static std::vector<std::string> signal_names();

    // Starts the waveforms of `selection` (see select) on `out` (which stays open) from the
    // present board time.
    Waveforms(Board &board, std::FILE *out, std::string_view selection = {});
    ~Waveforms();
    Waveforms(const Waveforms &) = delete;
    Waveforms &operator=(const Waveforms &) = delete;

    // Writes everything up to the present board time. The file ends there.
    void finish();
    bool failed() const { return vcd_.failed(); }

private:
    void listen();
    void resample();
    void follow_word_clock(std::optional<WordClock> clock);
    void put(std::size_t signal, std::uint64_t value);
    bool any(std::size_t first, std::size_t count = 1) const;
    void sample_leds();
    void sample_segments(std::uint8_t pattern);
    void sample_keys();
    void sample_buttons();
    void sample_interrupts();

    Board &board_;
    VcdWriter vcd_;
    std::vector<std::optional<VcdWriter::Signal>> handles_;  // each signal's, when selected
    std::vector<std::uint64_t> values_;                      // each level signal's last value
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for listeners that stay
};

}  // namespace tarvo
