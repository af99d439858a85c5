/*
 * Keeps a BCD calendar and a periodic tick interrupt on board time. The calendar has no scheduler
 * event: seconds_ is the board second its registers stand at, and catch_up() steps them second by
 * second when a calendar register is read or written. The tick does use the scheduler: a write to
 * TICNT cancels the pending event and, if enabled, books a new one, and tick() pulses its line and
 * books the next. Calendar writes are dropped with a warning while RTCEN is clear.
 */
#include "devices/rtc.h"

namespace tarvo {

namespace {

constexpr Time kTickUnit = kSecond / 128;  // exact: 7 812 500 000 ps

unsigned from_bcd(std::uint32_t v) { return (v >> 4) * 10 + (v & 0xf); }
std::uint32_t to_bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }

// Takes plain numbers, not BCD. The year has two digits, and year 0 counts as a leap year.
unsigned days_in_month(unsigned month, unsigned year) {
    switch (month) {
    case 2:
        return year % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

// RTCCON: RTCEN opens the calendar registers to writes.
constexpr Field kWriteEnable{"RTCEN", 0, 1};
// TICNT: a tick every TICK_COUNT + 1 128ths of a second, while enabled.
constexpr Field kTickCount{"TICK_COUNT", 0, 7}, kTickEnable{"TICK_ENABLE", 7, 1};

constexpr Field kRtcconFields[] = {kWriteEnable, {"CLKSEL", 1, 1}, {"CNTSEL", 2, 1}, {"CLKRST", 3, 1}};
constexpr Field kRtcalmFields[] = {{"SECEN", 0, 1}, {"MINEN", 1, 1},  {"HOUREN", 2, 1}, {"DAYEN", 3, 1},
                                   {"MONEN", 4, 1}, {"YEAREN", 5, 1}, {"ALMEN", 6, 1}};
// SECCR 011, 100, 101: round the seconds at 30, 40, 50.
constexpr Field kRtcrstFields[] = {{"SECCR", 0, 3}, {"SRSTEN", 3, 1}};
constexpr Field kTicntFields[] = {kTickCount, kTickEnable};

}  // namespace

// Reset: 00-01-01 (BCDYEAR BCDMON BCDDAY), a Saturday (BCDDATE 7, Sunday = 1), 00:00:00.
const RegisterInfo Rtc::kRegisters[17] = {
    {0x00, "RTCCON", 0, 0x0f, 0, kRtcconFields},
    {0x10, "RTCALM", 0, 0x7f, 0, kRtcalmFields},
    {0x14, "ALMSEC", 0, 0x7f},
    {0x18, "ALMMIN", 0, 0x7f},
    {0x1c, "ALMHOUR", 0, 0x3f},
    {0x20, "ALMDAY", 0x01, 0x3f},
    {0x24, "ALMMON", 0x01, 0x1f},
    {0x28, "ALMYEAR", 0, 0xff},
    {0x2c, "RTCRST", 0, 0x0f, 0, kRtcrstFields},
    {0x30, "BCDSEC", 0, 0x7f},
    {0x34, "BCDMIN", 0, 0x7f},
    {0x38, "BCDHOUR", 0, 0x3f},
    {0x3c, "BCDDAY", 0x01, 0x3f},
    {0x40, "BCDDATE", 0x07, 0x07},
    {0x44, "BCDMON", 0x01, 0x1f},
    {0x48, "BCDYEAR", 0, 0xff},
    {0x4c, "TICNT", 0, 0xff, 0, kTicntFields},
};

Rtc::Rtc(Scheduler &clock, IrqLine tick, IrqLine alarm, DeviceLog log)
    : clock_(clock), tick_(tick), alarm_(alarm), log_(std::move(log)), regs_(kRegisters) {
    reset();
}

void Rtc::reset() {
    clock_.cancel(tick_event_);
    tick_event_ = 0;
    regs_.reset();
    // The calendar restarts from the present board second; otherwise catch_up() would add time
    // from before the reset.
    seconds_ = clock_.now() / kSecond;
}

void Rtc::save(StateWriter &out) const { out(regs_, seconds_, tick_due_, clock_.place(tick_event_)); }

void Rtc::restore(StateReader &in) {
    std::optional<Scheduler::Place> tick_place;
    in(regs_, seconds_, tick_due_, tick_place);
    // catch_up() only steps forward, so with seconds_ ahead the calendar would stand still until
    // board time reached it.
    in.require(seconds_ <= clock_.now() / kSecond, "a calendar ahead of the board's time");
    clock_.rearm(tick_event_, tick_place, [this] { tick(); });
}

// Brings the calendar registers up to the current second of board time.
void Rtc::catch_up() {
    std::uint64_t target = clock_.now() / kSecond;
    for (; seconds_ < target; ++seconds_)
        step_second();
}

void Rtc::step_second() {
    // Each register counts from 0 (or 1) below its limit; at the limit it rolls over and carries.
    auto count = [this](Reg reg, unsigned first, unsigned limit) {
        unsigned next = from_bcd(regs_[reg]) + 1;
        bool carry = next >= limit;
        regs_[reg] = to_bcd(carry ? first : next);
        return carry;
    };
    // Stops at the first register that does not carry: 00:00:59 turns to 00:01:00 and the hour is
    // not touched.
    if (!count(BCDSEC, 0, 60) || !count(BCDMIN, 0, 60) || !count(BCDHOUR, 0, 24))
        return;
    count(BCDDATE, 1, 8);
    unsigned month = from_bcd(regs_[BCDMON]);
    // The limit is one past the month's last day. On 28 February of year 1 it is 29, so the next
    // day becomes 1 March; in year 0 it is 30 and the 29th stands.
    if (!count(BCDDAY, 1, days_in_month(month, from_bcd(regs_[BCDYEAR])) + 1) || !count(BCDMON, 1, 13))
        return;
    count(BCDYEAR, 0, 100);
}

void Rtc::restart_tick() {
    clock_.cancel(tick_event_);
    tick_event_ = 0;
    std::uint32_t ticnt = regs_[TICNT];
    if (kTickEnable.of(ticnt))
        schedule_tick(clock_.now() + (kTickCount.of(ticnt) + 1) * kTickUnit);
}

void Rtc::schedule_tick(Time when) {
    tick_due_ = when;
    tick_event_ = clock_.at(when, [this] { tick(); });
}

void Rtc::tick() {
    tick_.pulse();
    // Counted from the due time and not from now(), so a late call does not shift later ticks.
    // TICK_COUNT 127 gives 128 units, one second.
    schedule_tick(tick_due_ + (kTickCount.of(regs_[TICNT]) + 1) * kTickUnit);
}

std::uint32_t Rtc::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    if (is_calendar(i))
        catch_up();
    return regs_.read(i, offset, size);
}

void Rtc::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    if (is_calendar(i)) {
        if (!kWriteEnable.of(regs_[RTCCON])) {
            log_.warn_once("locked", std::string("write to ") + regs_.info(i).name +
                                         " ignored while RTCCON bit 0 (RTCEN) is clear");
            return;
        }
        // Seconds already elapsed must go into the old values first, or the next catch_up() would
        // add them to the value just written.
        catch_up();
    }
    regs_.write(i, offset, value, size);
    if (i == TICNT)
        restart_tick();
}

}  // namespace tarvo
