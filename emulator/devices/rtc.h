// The real-time clock: the BCD calendar, its write enable, the alarm registers and the tick.
//
// Modelled: a 1 Hz clock, in step with board time since reset, advances the BCD registers from
// what was last written (seconds, minutes, hours, day of the month with the month lengths and
// leap years of a 2-digit year, day of the week 1..7, month, year 00..99); the registers count
// whether or not RTCCON bit 0 is set, but writes to them are ignored while it is clear. TICNT bit
// 7 pulses INT_TICK (bit 20) every (count + 1) / 128 s, the first one a whole period after the
// write. BCDDAY holds the day of the month and BCDDATE the day of the week.
// Chosen readings: a register holding a value that is not a valid count (a seconds value of 0x75)
// rolls over at its next step, as if it had reached its limit.
// Not modelled: the alarm match and INT_RTC (the alarm registers are only stored), the round
// reset of RTCRST, the test modes of RTCCON bits 1..3; the RTC keeps counting whatever CLKCON says.
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/scheduler.h"

namespace tarvo {

class Board;

class Rtc : public Device {
public:
    explicit Rtc(Board &board);
    std::string_view name() const override { return "real-time clock"; }
    std::uint32_t read(std::uint32_t address, unsigned size) override;
    void write(std::uint32_t address, std::uint32_t value, unsigned size) override;
    void reset() override;

private:
    enum Reg {
        RTCCON, RTCALM, ALMSEC, ALMMIN, ALMHOUR, ALMDAY, ALMMON, ALMYEAR, RTCRST,
        BCDSEC, BCDMIN, BCDHOUR, BCDDAY, BCDDATE, BCDMON, BCDYEAR, TICNT,
    };
    static const RegisterInfo kRegisters[];

    static bool is_calendar(int reg) { return reg >= BCDSEC && reg <= BCDYEAR; }
    void catch_up();
    void step_second();
    void restart_tick();
    void schedule_tick(Time when);

    Board &board_;
    RegisterFile regs_;
    std::uint64_t seconds_ = 0;  // whole seconds since reset that the calendar registers show
    Time tick_due_ = 0;
    Scheduler::EventId tick_event_ = 0;
    bool warned_locked_ = false;
};

}  // namespace tarvo
