// The six PWM timers: prescalers and dividers, count and compare buffers, TCON's start, manual
// update, inverter and auto-reload bits, the live count and the expiry interrupts.
//
// Modelled: each timer counts down at MCLK / (prescaler + 1) / divider while started; its count
// is computed from the board clock when read, and one event is scheduled per expiry. Reaching 0
// pulses the timer's interrupt line (timer 0 bit 13 ... timer 5 bit 8); one-shot, the counter
// then stays at 0; with auto-reload the count buffer is loaded at that same instant, so every
// period is TCNTB ticks (the board's documentation gives 10 ms for a count of 4000 at 400 kHz; a
// sibling chip's manual describes one extra tick at 0, which this model does not take). A manual
// update holds the counter at TCNTB. The clock comes through CLKCON bit 3, which gates all six:
// the model hears of every change of MCLK or of the gate at once; a stopped clock freezes the
// counters where they are.
// Chosen readings: a timer started with a count of 0 does not interrupt (one-shot it stays at 0,
// auto-reload it loads TCNTB at the next tick); a change of rate takes effect at once and
// restarts the tick in progress; the fifth divider input of timers 4 and 5 (external clocks) is
// not connected, so those timers do not count on it (reported once).
// Not modelled: the TOUT pins and PWM compare matches (TCMPB is only stored), the dead zone, DMA
// requests instead of interrupts (TCFG1 bits 27..24 are stored; selecting one is reported once
// and the timer interrupts as usual).
// Pure reads: every register but the count observations TCNTO0..5, which run with board time.
#pragma once

#include <array>
#include <cstdint>

#include "core/device.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "core/state_io.h"
#include "core/wiring.h"

namespace tarvo {

class Timers : public Device {
public:
    static constexpr unsigned kCount = 6;

    // The PWM timers: clocked by MCLK through CLKCON bit 3, six interrupt lines out.
    Timers(Scheduler &clock, ClockGate gate, std::array<IrqLine, kCount> irqs, DeviceLog log);
    std::string_view name() const override { return "PWM timers"; }
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter &out) const override;
    void restore(StateReader &in) override;
    std::span<const RegisterInfo> registers() const override { return kRegisters; }
    bool pure_read(std::uint32_t offset) const override;

    // The live count of timer n (what TCNTOn reads).
    std::uint16_t count(unsigned n);

private:
    // The tick of one timer: MCLK and the total division, or no clock at all (divide 0).
    struct Rate {
        std::uint32_t mclk = 0;
        std::uint32_t divide = 0;
        bool operator==(const Rate &) const = default;
        TARVO_STATE_FIELDS(mclk, divide)
        Time duration(std::uint64_t ticks) const;
        std::uint64_t ticks_in(Time span) const;
    };
    struct Timer {
        std::uint16_t count = 0;  // the counter while it does not move
        bool running = false;     // started and not stopped at 0 in one-shot mode
        bool moving = false;      // running with a clock: the count follows the anchor
        Time anchor = 0;          // moving: the instant the counter held anchor_count
        std::uint32_t anchor_count = 0;
        Rate rate;
        Scheduler::EventId expiry = 0;
        TARVO_STATE_FIELDS(count, running, moving, anchor, anchor_count, rate)
    };
    enum Reg { TCFG0, TCFG1, TCON, FIRST_BUFFER };

    // Whether TCON sets timer n to reload its count buffer at 0.
    bool auto_reload(unsigned n) const;
    std::uint16_t count_buffer(unsigned n) const;
    Rate rate_for(unsigned n) const;
    Time expiry_time(const Timer &t) const { return t.anchor + t.rate.duration(t.anchor_count); }

    std::uint16_t current_count(unsigned n) const;
    void apply_rates();
    void catch_up(unsigned n);
    void expire(unsigned n);
    void freeze(unsigned n);
    void resume(unsigned n);
    void schedule(unsigned n);
    Scheduler::Callback expiry_work(unsigned n);
    void write_tcon(std::uint32_t value);
    void write_count_buffer(unsigned n);
    void report_unmodelled_inputs();

    static const RegisterInfo kRegisters[20];

    Scheduler &clock_;
    ClockGate gate_;
    std::array<IrqLine, kCount> irqs_;
    DeviceLog log_;
    RegisterFile regs_;
    std::array<Timer, kCount> timers_{};
};

}  // namespace tarvo
