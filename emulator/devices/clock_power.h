// Clock and power management: the PLL and slow clock give MCLK; CLKCON gates each device and
// holds the idle request that stops the core until an interrupt arrives.
//
// Modelled: MCLK from PLLCON (or the slow clock) changes at once (lock time not waited for);
// CLKCON's gates are reported by clocked(); setting the IDLE bit halts the core. Not modelled:
// SL_IDLE and STOP (reported once, treated as IDLE).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

class ClockPower : public Device, public ClockTree {
public:
    // The board's clock runs at the MCLK this model gives; `idle` stops the core until an
    // interrupt arrives.
    ClockPower(Scheduler &clock, std::function<void()> idle, DeviceLog log);
    std::string_view name() const override { return "clock and power"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t) const override { return true; }

    // Whether the device with CLKCON bit `bit` has its clock.
    bool clocked(unsigned bit) const override { return (regs_[CLKCON] >> bit) & 1u; }
    std::uint32_t mclk() const override;
    void on_change(std::function<void()> listener) override { listeners_.push_back(std::move(listener)); }
    // The clock of the device with CLKCON bit `bit`.
    ClockGate gate(unsigned bit) { return {this, bit}; }

private:
    enum Reg { PLLCON, CLKCON, CLKSLOW, LOCKTIME };
    static const RegisterInfo kRegisters[4];
    void changed();

    Scheduler &clock_;
    std::function<void()> idle_;
    DeviceLog log_;
    RegisterFile regs_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace tarvo
