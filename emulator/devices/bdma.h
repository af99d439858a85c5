// Bridge DMA channels 0 and 1 (BDMA0/1): units between memory and an on-chip peripheral, on the
// peripheral's requests.
//
// Modelled: the initial registers BDISRC, BDIDES, BDICNT and the current ones BDCSRC, BDCDES,
// BDCCNT (addresses in bits 27..0, the count in bytes); data size (byte, halfword, word),
// address steps (increment, decrement, fixed), direction (memory to peripheral, peripheral to
// memory), request source 01 = IIS on either channel, one unit per request; the enable bit:
// setting it loads the current registers from the initial ones; at terminal count the
// interrupt (INTS = 11: BDMA0 bit 17, BDMA1 bit 16) and either the reload from the initial
// registers with no gap (auto-reload) or the end, with the enable bit cleared. BDCON reads its
// status in bits 5..4 (00 ready, 01 running, 10 terminal count reached); command 11 cancels.
// Memory is the board's RAM; the peripheral side is the IIS FIFO (IISFIF). The channels' clock
// gate is CLKCON bit 7: while it is off no unit moves.
// Not modelled, and warned about once: other request sources, the per-unit interrupt,
// peripheral-to-peripheral transfers. The transfer types and modes make no difference here:
// every request moves one unit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/device.h"

namespace tarvo {

class Board;

enum class DmaRequest { IisTransmit, IisReceive };

class Bdma : public Device {
public:
    explicit Bdma(Board &board);
    std::string_view name() const override { return "bridge DMA"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    // One request from a peripheral: a channel serving it moves one unit. False if none did.
    bool serve(DmaRequest request);
    // The units left before the channel serving `request` reaches a terminal count that
    // raises its interrupt; nullopt if no such channel is running.
    std::optional<std::uint32_t> units_to_interrupt(DmaRequest request) const;

private:
    enum Reg { BDCON, BDISRC, BDIDES, BDICNT, BDCSRC, BDCDES, BDCCNT };
    static const RegisterInfo kRegisters[7];
    enum class Status : std::uint32_t { Ready = 0, Running = 1, TerminalCount = 2 };
    // The current registers are kept in the register file too, written by the channel only.
    struct Channel {
        Channel() : regs(kRegisters) {}
        RegisterFile regs;
        Status status = Status::Ready;
    };

    const Channel *serving(DmaRequest request) const;
    void write_count(unsigned n, std::uint32_t value);
    void start(unsigned n);
    void stop(unsigned n, Status status);
    static void load(Channel &c);
    void move_unit(unsigned n);
    void terminal_count(unsigned n);
    std::optional<std::uint32_t> read_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral);
    bool write_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t value);
    bool is_iis_fifo(unsigned n, std::uint32_t address);
    std::uint8_t *memory(unsigned n, std::uint32_t address, unsigned size);
    void warn_once(const std::string &message);

    Board &board_;
    std::array<Channel, 2> channels_{};
    std::set<std::string> warned_;
};

}  // namespace tarvo
