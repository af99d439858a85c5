// The memory controller: the bus width of each bank (BWSCON), the access timing of the ROM/SRAM
// banks (BANKCON0-5) and of banks 6 and 7 (BANKCON6/7, SDRAM among them), the SDRAM refresh
// (REFRESH), the size of banks 6 and 7 (BANKSIZE) and the SDRAM mode registers (MRSRB6/7).
//
// Modelled: every register is stored and read back, and each write is told to the board, whose
// timing of the bus (cpu/bus_timing.h) then follows the new values: a firmware that changes them
// changes its speed. BWSCON's ENDIAN and DW0 bits are read-only and read what the board's pins
// give: little-endian, a 16-bit bank 0. Not modelled: the address map does not move with
// BANKSIZE (the board's 8 MB of SDRAM stay where they are), the refresh does not stop the
// SDRAM's contents from decaying when it is off, and nWAIT is not driven.
// Pure reads: every register (configuration only).
#pragma once

#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/state_io.h"
#include "cpu/bus_timing.h"

namespace tarvo {

class MemoryController : public Device {
public:
    // `changed` runs after every write.
    explicit MemoryController(std::function<void()> changed) : regs_(kRegisters), changed_(std::move(changed)) {}
    std::string_view name() const override { return "memory controller"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    // A register as start-up code leaves it, told to no one: whoever presets the registers
    // applies their settings once all are in.
    void preset(std::uint32_t offset, std::uint32_t value);
    void reset() override { regs_.reset(); }
    void save(StateWriter &out) const override { out(regs_); }
    void restore(StateReader &in) override { in(regs_); }
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    // The values the timing reads (the SYSCFG part left as it is in `into`).
    void settings(MemorySettings &into) const;

private:
    enum Reg { BWSCON, BANKCON0, REFRESH = 9, BANKSIZE, MRSRB6, MRSRB7 };
    static const RegisterInfo kRegisters[13];
    RegisterFile regs_;
    std::function<void()> changed_;
};

}  // namespace tarvo
