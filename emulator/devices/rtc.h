// The real-time clock: the BCD calendar, its write enable, the alarm registers and the tick.
//
// Modelled: a 1 Hz clock, in step with board time since reset, advances the BCD registers from
// what was last written (seconds, minutes, hours, day of the month with the month lengths and
// leap years of a 2-digit year, day of the week 1..7, month, year 00..99); the registers count
// whether or not RTCCON bit 0 is set, but writes to them are ignored while it is clear (reported
// once). TICNT bit 7 pulses the tick line (INT_TICK, bit 20) every (count + 1) / 128 s, the first
// one a whole period after the write. BCDDAY holds the day of the month and BCDDATE the day of the
// week.
// Chosen readings: a register holding a value that is not a valid count (a seconds value of 0x75)
// rolls over at its next step, as if it had reached its limit.
// Not modelled: the alarm match (the alarm line, INT_RTC, is wired but never raised; the alarm
// registers are only stored), the round reset of RTCRST, the test modes of RTCCON bits 1..3. The
// RTC runs from its own crystal: it keeps counting whatever CLKCON and MCLK say.
// Pure reads: every register but the BCD calendar, which runs with board time.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

class Rtc : public Device {
public:
    // Counts on board time; the tick and the alarm lines are its outputs.
    Rtc(Scheduler &clock, IrqLine tick, IrqLine alarm, DeviceLog log);
    std::string_view name() const override { return "real-time clock"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override { return !is_calendar(regs_.index_of(offset)); }

private:
    enum Reg {
        RTCCON,
        RTCALM,
        ALMSEC,
        ALMMIN,
        ALMHOUR,
        ALMDAY,
        ALMMON,
        ALMYEAR,
        RTCRST,
        BCDSEC,
        BCDMIN,
        BCDHOUR,
        BCDDAY,
        BCDDATE,
        BCDMON,
        BCDYEAR,
        TICNT,
    };
    static const RegisterInfo kRegisters[17];

    static bool is_calendar(int reg) { return reg >= BCDSEC && reg <= BCDYEAR; }
    void catch_up();
    void step_second();
    void restart_tick();
    void schedule_tick(Time when);
    void tick();

    Scheduler &clock_;
    IrqLine tick_;
    IrqLine alarm_;
    DeviceLog log_;
    RegisterFile regs_;
    std::uint64_t seconds_ = 0;  // whole seconds since reset that the calendar registers show
    Time tick_due_ = 0;
    Scheduler::EventId tick_event_ = 0;
};

}  // namespace tarvo
