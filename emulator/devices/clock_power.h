// Clock and power management: the PLL and slow clock give MCLK; CLKCON gates each device and
// holds the idle request that stops the core until an interrupt arrives.
//
// Modelled: MCLK from PLLCON (or the slow clock) changes at once (lock time not waited for);
// CLKCON's gates are reported by clocked(); setting the IDLE bit halts the core. Not modelled:
// SL_IDLE and STOP (reported once, treated as IDLE).
#pragma once

#include <cstdint>

#include "core/device.h"

namespace tarvo {

class Board;

class ClockPower : public Device {
public:
    explicit ClockPower(Board &board);
    std::string_view name() const override { return "clock and power"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    // Whether the device with CLKCON bit `bit` has its clock.
    bool clocked(unsigned bit) const { return (regs_[CLKCON] >> bit) & 1u; }
    std::uint32_t mclk() const;

private:
    enum Reg { PLLCON, CLKCON, CLKSLOW, LOCKTIME };
    static const RegisterInfo kRegisters[4];

    Board &board_;
    RegisterFile regs_;
    bool warned_stop_ = false;
};

}  // namespace tarvo
