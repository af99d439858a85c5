// UART0 and UART1: line control, FIFOs of 16 bytes, status, and the line itself paced at the
// baud rate that UBRDIV and MCLK give.
//
// Modelled: transmit FIFO (or the single holding register with FIFOs off) feeding a shift
// register; each byte leaves after 1 start bit, the ULCON data bits, parity and stop bits, at
// 16 x (UBRDIV + 1) MCLK cycles a bit (160 x (UBRDIV + 1) for 8N1), and is handed to the
// board's console as it leaves (UART0 only: nothing is wired to UART1's line). Received bytes
// come from the host through receive() and arrive into the receive FIFO one per character
// time; while the FIFO is full, the host's bytes wait in an unbounded queue on the host side
// (the sender is held off, nothing is lost). UFSTAT counts (a full FIFO reads count 0 with its
// full bit set), UTRSTAT, the self-clearing FIFO resets of UFCON. While the CLKCON gate of the
// UART (bit 8, bit 9) is off, the line stands still: a character neither leaves nor arrives.
// Not modelled: interrupts (the console is polled), errors, break, loop-back, infrared mode,
// modem lines and auto flow control (stored only). A reset empties the FIFOs and drops the
// bytes still queued from the host.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/device.h"
#include "core/scheduler.h"

namespace tarvo {

class Board;

class Uart : public Device {
public:
    Uart(Board &board, int index);
    std::string_view name() const override { return name_; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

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

    Board &board_;
    int index_;
    std::string name_;
    RegisterFile regs_;
    std::deque<std::uint8_t> tx_fifo_, rx_fifo_, host_queue_;
    std::optional<std::uint8_t> shifting_;  // the byte on the line now
    std::uint8_t last_received_ = 0;
    Scheduler::EventId tx_event_ = 0, rx_event_ = 0;
    Time tx_due_ = 0, rx_due_ = 0;  // when the character on the line ends, when the next one arrives
    bool warned_overrun_ = false;
};

}  // namespace tarvo
