// The watchdog timer: WTCON, WTDAT, WTCNT.
//
// Modelled: WTCNT counts down while WTCON's enable bit is set, one count every
// (prescaler + 1) x divider MCLK cycles (divider 16, 32, 64 or 128); when it reaches 0 it is
// reloaded from WTDAT and, as WTCON says, the WDT interrupt is requested (bit 15, an edge) and
// the board is reset. The power-on state (WTCON 0x8021) runs with the reset enabled: the
// board's monitor stops it. Readings chosen: WTDAT is only copied at an expiry, never when the
// watchdog is enabled; a count of 0 expires after one count; MCLK is taken when the watchdog
// is written or reloads (a PLL change in between takes effect at the next of those).
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/scheduler.h"

namespace tarvo {

class Board;

class Watchdog : public Device {
public:
    explicit Watchdog(Board &board);
    std::string_view name() const override { return "watchdog"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

    bool running() const;
    // WTCNT as it reads now.
    std::uint32_t count() const;

private:
    enum Reg { WTCON, WTDAT, WTCNT };
    static const RegisterInfo kRegisters[3];

    void freeze();
    void start();
    void expire();

    Board &board_;
    RegisterFile regs_;
    Time started_ = 0;      // when WTCNT last held regs_[WTCNT]
    Time count_time_ = 0;   // one count
    Scheduler::EventId expiry_ = 0;
};

}  // namespace tarvo
