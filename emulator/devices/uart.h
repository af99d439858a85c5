// UART0 and UART1: line control, FIFOs of 16 bytes, status, and the line itself paced at the
// baud rate that UBRDIV and MCLK give.
//
// Modelled: transmit FIFO (or the single holding register with FIFOs off) feeding a shift
// register; each byte leaves after 1 start bit, the ULCON data bits, parity and stop bits, at
// 16 x (UBRDIV + 1) MCLK cycles a bit (160 x (UBRDIV + 1) for 8N1), and is handed to whatever
// is on the line as it leaves (the board's console on UART0; nothing on UART1). Received bytes
// come from the host through receive() and arrive into the receive FIFO one per character
// time; while the FIFO is full, the host's bytes wait in an unbounded queue on the host side
// (the sender is held off, nothing is lost). UFSTAT counts (a full FIFO reads count 0 with its
// full bit set), UTRSTAT, the self-clearing FIFO resets of UFCON. While the UART's CLKCON gate
// (bit 8, bit 9) is off, the line stands still: a character neither leaves nor arrives.
// Chosen readings: a character's time is taken when it starts, and the gate is looked at when
// it would end (a gated character waits a whole character time more); UTXH and URXH are the
// byte at +0x20 and +0x24 (little-endian), so an access that misses that byte neither sends
// nor takes one.
// Not modelled: interrupts (the console is polled; the receive, transmit and error lines are
// wired but never raised), errors, break, loop-back, infrared mode, modem lines and auto flow
// control (stored only). A reset empties the FIFOs and drops the bytes still queued from the
// host.
// Pure reads: the control registers, UBRDIV, UMSTAT and UTXH; not UTRSTAT and UFSTAT (the
// transmitter drains with board time), URXH (a read takes a byte) nor UERSTAT (a read clears it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/wiring.h"

namespace tarvo {

// A UART's interrupt requests; both UARTs share the error line.
struct UartIrqs {
    IrqLine receive, transmit, error;
};

class Uart : public Device {
public:
    // Clocked through its CLKCON gate; `line_out` gets each byte as it leaves the transmitter
    // (empty: nothing is on the line). The log's device name is the UART's name.
    Uart(Scheduler &clock, ClockGate gate, UartIrqs irqs, std::function<void(std::uint8_t)> line_out,
         DeviceLog log);
    std::string_view name() const override { return log_.device(); }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // Bytes sent to the board by the host; they arrive at the line rate, in order.
    void receive(std::string_view bytes);
    // The time one character takes on the line with the current settings and MCLK.
    Time character_time() const;

private:
    enum Reg { ULCON, UCON, UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV };
    static const RegisterInfo kRegisters[11];

    std::size_t fifo_depth() const;
    bool clocked() const;
    std::uint32_t ufstat() const;
    std::uint32_t utrstat() const;
    std::uint8_t take_received();
    void transmit(std::uint8_t byte);
    void write_fifo_control(std::uint32_t value);
    void start_transmit(Time from);
    void schedule_end_of_character(Time when);
    void end_transmit();
    void schedule_arrival(Time when);
    void arrive();

    Scheduler &clock_;
    ClockGate gate_;
    UartIrqs irqs_;
    std::function<void(std::uint8_t)> line_out_;
    DeviceLog log_;
    RegisterFile regs_;
    std::deque<std::uint8_t> tx_fifo_, rx_fifo_, host_queue_;
    std::optional<std::uint8_t> shifting_;  // the byte on the line now
    std::uint8_t last_received_ = 0;
    Scheduler::EventId tx_event_ = 0, rx_event_ = 0;
    Time tx_due_ = 0, rx_due_ = 0;  // when the character on the line ends, when the next one arrives
};

}  // namespace tarvo
