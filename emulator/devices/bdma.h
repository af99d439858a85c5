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
// gate is CLKCON bit 7: while it is off no unit moves, and the requests waiting are served as
// soon as it is back.
// Not modelled, and warned about once: other request sources, the per-unit interrupt,
// peripheral-to-peripheral transfers. The transfer types and modes make no difference here:
// every request moves one unit.
//
// Pure reads: BDISRC and BDIDES, which make none of the IIS's frames due (see iis.h). The
// status, the enable bit in BDICNT and the current registers move as the IIS's requests are
// served, with the frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/device.h"
#include "core/log.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

class Iis;

enum class DmaRequest { IisTransmit, IisReceive };

class Bdma : public Device {
public:
    static constexpr unsigned kChannels = 2;

    // Clocked through `gate` (CLKCON bit 7); moves units between RAM, seen through `ram`, and
    // the FIFOs of `iis`; `irqs` are the terminal-count requests of BDMA0 and BDMA1.
    Bdma(ClockGate gate, RamView ram, std::array<IrqLine, kChannels> irqs, Iis &iis, DeviceLog log);
    std::string_view name() const override { return "bridge DMA"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // Up to `units` requests from a peripheral, one after another: for each, the channel serving
    // it moves one unit. Ends early when no channel serves one, or with the unit after which the
    // channel serving stops (that unit's request counts as served); returns the requests served.
    unsigned serve(DmaRequest request, unsigned units);
    // The units left before the channel serving `request` reaches a terminal count that
    // raises its interrupt; nullopt if no such channel is running.
    std::optional<std::uint32_t> units_to_interrupt(DmaRequest request) const;
    // Whether a running channel serves `request`.
    bool serves(DmaRequest request) const { return serving_[static_cast<unsigned>(request)] != kNoChannel; }

private:
    // Each channel's registers, in this order, BDMA1's 0x20 after BDMA0's.
    enum Reg { BDCON, BDISRC, BDIDES, BDICNT, BDCSRC, BDCDES, BDCCNT, kPerChannel };
    static const RegisterInfo kRegisters[kChannels * kPerChannel];
    enum class Status : std::uint32_t { Ready = 0, Running = 1, TerminalCount = 2 };
    // How a channel's units move, from its initial registers.
    struct Transfer {
        unsigned size, source_step, destination_step;
        bool to_peripheral;
    };
    static constexpr int kNoChannel = -1;

    // The register file index of channel `n`'s register `r`.
    static int index(unsigned n, Reg r) { return static_cast<int>(n * kPerChannel + r); }
    std::uint32_t &reg(unsigned n, Reg r) { return regs_[index(n, r)]; }
    std::uint32_t reg(unsigned n, Reg r) const { return regs_[index(n, r)]; }
    int find_serving(DmaRequest request) const;
    void update_serving();
    void write_count(unsigned n, std::uint32_t value);
    void start(unsigned n);
    void stop(unsigned n, Status status);
    void load(unsigned n);
    Transfer transfer(unsigned n) const;
    void move_unit(unsigned n, const Transfer &t);
    void terminal_count(unsigned n);
    bool read_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t &value);
    bool write_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t value);
    bool is_iis_fifo(unsigned n, std::uint32_t address);
    [[gnu::cold]] void warn_not_iis_fifo(unsigned n, std::uint32_t address);
    std::uint8_t *memory(unsigned n, std::uint32_t address, unsigned size);
    [[gnu::cold]] void warn_outside_ram(unsigned n, std::uint32_t address);
    void clock_changed();

    ClockGate gate_;
    RamView ram_;
    std::array<IrqLine, kChannels> irqs_;
    Iis &iis_;
    DeviceLog log_;
    RegisterFile regs_;
    std::array<Status, kChannels> status_{};
    // The channel serving each request (kNoChannel if none), kept up to date as the channels
    // start, stop and have their registers written.
    std::array<int, 2> serving_{kNoChannel, kNoChannel};
    bool clocked_;  // the gate as the channels last heard of it
};

}  // namespace tarvo
