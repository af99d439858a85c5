// The watchdog timer: WTCON, WTDAT, WTCNT.
//
// Modelled: WTCNT counts down while WTCON's enable bit is set, one count every
// (prescaler + 1) x divider MCLK cycles (divider 16, 32, 64 or 128); when it reaches 0 it is
// reloaded from WTDAT and, as WTCON says, the WDT interrupt line is pulsed (an edge) and the
// board is asked for a reset. The power-on state (WTCON 0x8021) runs with the reset enabled: the
// board's monitor stops it. The watchdog has no CLKCON gate: it runs on MCLK from the clock tree
// and hears of every change of it at once.
// Readings chosen: WTDAT is only copied at an expiry, never when the watchdog is enabled; a count
// of 0 expires after one count; a change of MCLK restarts the count in progress at the new rate.
// Pure reads: WTCON and WTDAT; WTCNT runs with board time.
#pragma once

#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

class Watchdog : public Device {
public:
    // Counts on MCLK; its interrupt line and the board's reset are its outputs.
    Watchdog(Scheduler &clock, ClockTree &clocks, IrqLine irq, std::function<void()> request_reset);
    std::string_view name() const override { return "watchdog"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override { return regs_.index_of(offset) != WTCNT; }

    bool running() const;
    // WTCNT as it reads now.
    std::uint32_t count() const;

private:
    enum Reg { WTCON, WTDAT, WTCNT };
    static const RegisterInfo kRegisters[3];

    void freeze();
    void start();
    void expire();
    void mclk_changed();

    Scheduler &clock_;
    ClockTree &clocks_;
    IrqLine irq_;
    std::function<void()> request_reset_;
    RegisterFile regs_;
    Time started_ = 0;            // when WTCNT last held regs_[WTCNT]
    Time count_time_ = 0;         // one count
    std::uint32_t timed_at_ = 0;  // the MCLK count_time_ was taken at
    Scheduler::EventId expiry_ = 0;
};

}  // namespace tarvo
