// UART0 and UART1: line control, FIFOs of 16 bytes, status, interrupts, and the line itself
// paced at the baud rate that UBRDIV and MCLK give.
//
// Modelled: transmit FIFO (or the single holding register with FIFOs off) feeding a shift
// register; each byte leaves after 1 start bit, the ULCON data bits, parity and stop bits, at
// 16 x (UBRDIV + 1) MCLK cycles a bit (160 x (UBRDIV + 1) for 8N1), and is handed to whatever
// is on the line as it leaves (the board's console on UART0). Received bytes come from the host
// through receive() and arrive into the receive FIFO back to back, one per character time, as a
// sender at the line's full rate would send them. A byte that arrives with the FIFO (or the
// holding register) full is lost: UERSTAT's overrun bit is set and, with UCON bit 6, the error
// line is pulsed. UFSTAT counts (a full FIFO reads count 0 with its full bit set), UTRSTAT,
// UERSTAT (cleared by reading), the self-clearing FIFO resets of UFCON. While the UART's CLKCON
// gate (bit 8, bit 9) is off, the line stands still: a character neither leaves nor arrives.
//
// Interrupts, in the interrupt-or-polling mode (01) of UCON's receive and transmit fields:
// - receive: non-FIFO, while the holding register holds a byte; FIFO, while it holds at least
//   its trigger level (4, 8, 12, 16), or after a receive time-out (UCON bit 7);
// - transmit: non-FIFO, while the holding register is empty; FIFO, while it holds at most its
//   trigger level (0, 4, 8, 12);
// - a pulse-type request (UCON bit 8, bit 9 = 0) pulses the line once each time its condition
//   starts to hold; a level-type one holds the line for as long as it holds.
// Chosen readings: a byte written to an idle transmitter goes to the shift register at once, so
//   the holding register (or the FIFO, at trigger 0) is empty again right after the write and a
//   pulse-type transmit request comes then. Pulses come from the data only: a write of UCON or
//   UFCON that makes a condition hold pulses nothing (a level-type line rises). The receive time-out comes 3 character
//   times after the last byte arrived or was read, while the FIFO holds data (FIFO mode), and lasts until the next byte
//   arrives or is read. An overrun keeps the bytes already received and drops the new one. A character's time is taken
//   when it starts, and the gate is looked at when it would end (a gated character waits a whole character time more);
//   UTXH and URXH are the byte at +0x20 and +0x24 (little-endian), so an access that misses that byte neither sends nor
//   takes one.
// Not modelled: parity, frame and break errors (host bytes arrive intact), sending a break,
// loop-back, infrared mode, modem lines and auto flow control (stored only), the DMA request
// modes (reported once); a receiver or transmitter whose UCON mode is off still works. A reset
// empties the FIFOs; the bytes the host has sent are outside the chip and go on arriving.
// Pure reads: the control registers, UBRDIV, UMSTAT and UTXH; not UTRSTAT and UFSTAT (the
// transmitter drains with board time), URXH (a read takes a byte) nor UERSTAT (a read clears it).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

// A UART's interrupt requests; both UARTs share the error line.
struct UartIrqs {
    IrqLine receive, transmit, error;
};

// The levels a character puts on a serial line, one a bit time: the start bit (0), the data
// bits LSB first, the parity bit if the line has one, the stop bits (1).
struct CharacterFrame {
    std::array<bool, 12> levels{};
    unsigned bits = 0;
};

// A level on one of a UART's lines from a board time on.
struct LineLevel {
    Time at;
    bool level;
};
enum class UartLine { Tx, Rx };

class Uart : public Device {
public:
    // Clocked through its CLKCON gate; `line_out` gets each byte as it leaves the transmitter
    // (empty: nothing is on the line). The log's device name is the UART's name.
    Uart(Scheduler &clock, ClockGate gate, UartIrqs irqs, std::function<void(std::uint8_t)> line_out, DeviceLog log);
    std::string_view name() const override { return log_.device(); }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // Bytes sent to the board by the host; they arrive at the line rate, in order.
    void receive(std::string_view bytes);
    // Bytes the host has sent that have not yet arrived on the line.
    std::size_t host_pending() const { return host_queue_.size(); }
    // Takes the oldest received byte as a read of URXH would; nothing if none has arrived.
    std::optional<std::uint8_t> take_byte();
    // The time one character takes on the line with the current settings and MCLK.
    Time character_time() const;
    // The frame of `byte` under the line control ULCON.
    static CharacterFrame frame_of(std::uint32_t ulcon, std::uint8_t byte);

    // `listener` hears of each character as it starts on a line, bit by bit at the line's rate
    // (the first level now): on TX as the shift register takes it, on RX one character time
    // before it arrives.
    using LineListener = std::function<void(UartLine line, std::span<const LineLevel> levels)>;
    void on_line(LineListener listener) { line_listener_ = std::move(listener); }

private:
    enum Reg { ULCON, UCON, UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV };
    static const RegisterInfo kRegisters[11];

    // What one interrupt line was last told: its condition, and whether it is held active.
    struct LineState {
        bool request = false, held = false;
        TARVO_STATE_FIELDS(request, held)
    };

    std::size_t fifo_depth() const;
    bool fifo_mode() const;
    bool clocked() const;
    std::uint32_t ufstat() const;
    std::uint32_t utrstat() const;
    std::uint8_t read_received();
    void transmit(std::uint8_t byte);
    void write_control(std::uint32_t value);
    void write_fifo_control(std::uint32_t value);
    void start_transmit(Time from);
    void schedule_end_of_character(Time when);
    void end_transmit();
    void schedule_arrival(Time when, bool new_character = true);
    void tell_line(UartLine line, std::uint8_t byte, Time start) const;
    void arrive();
    void overrun();
    void restart_timeout();
    void time_out();
    bool receive_request() const;
    bool transmit_request() const;
    void update_irq(bool pulses = true);
    static void drive(const IrqLine &line, bool request, bool level, bool pulses, LineState &state);

    Scheduler &clock_;
    ClockGate gate_;
    UartIrqs irqs_;
    std::function<void(std::uint8_t)> line_out_;
    DeviceLog log_;
    RegisterFile regs_;
    std::deque<std::uint8_t> tx_fifo_, rx_fifo_, host_queue_;
    std::optional<std::uint8_t> shifting_;  // the byte on the line now
    std::uint8_t last_received_ = 0;
    std::uint32_t errors_ = 0;  // UERSTAT's bits since it was last read
    bool timed_out_ = false;
    LineState rx_line_, tx_line_;
    Scheduler::EventId tx_event_ = 0, rx_event_ = 0, timeout_event_ = 0;
    Time tx_due_ = 0, rx_due_ = 0;  // when the character on the line ends, when the next one arrives
    LineListener line_listener_;
};

}  // namespace tarvo
