#include "devices/rtc.h"

#include "board.h"
#include "devices/intc.h"

namespace tarvo {

namespace {

constexpr unsigned kTickBit = 20;
constexpr std::uint32_t kWriteEnable = 1u << 0;  // RTCCON
constexpr std::uint32_t kTickEnable = 1u << 7;   // TICNT
constexpr Time kTickUnit = kSecond / 128;        // exact: 7 812 500 000 ps

unsigned from_bcd(std::uint32_t v) { return (v >> 4) * 10 + (v & 0xf); }
std::uint32_t to_bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }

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

}  // namespace

// Reset: 00-01-01 (BCDYEAR BCDMON BCDDAY), a Saturday (BCDDATE 7, Sunday = 1), 00:00:00.
const RegisterInfo Rtc::kRegisters[] = {
    {0x00, "RTCCON", 0, 0x0f},   {0x10, "RTCALM", 0, 0x7f},   {0x14, "ALMSEC", 0, 0x7f},
    {0x18, "ALMMIN", 0, 0x7f},   {0x1c, "ALMHOUR", 0, 0x3f},  {0x20, "ALMDAY", 0x01, 0x3f},
    {0x24, "ALMMON", 0x01, 0x1f}, {0x28, "ALMYEAR", 0, 0xff}, {0x2c, "RTCRST", 0, 0x0f},
    {0x30, "BCDSEC", 0, 0x7f},   {0x34, "BCDMIN", 0, 0x7f},   {0x38, "BCDHOUR", 0, 0x3f},
    {0x3c, "BCDDAY", 0x01, 0x3f}, {0x40, "BCDDATE", 0x07, 0x07}, {0x44, "BCDMON", 0x01, 0x1f},
    {0x48, "BCDYEAR", 0, 0xff},  {0x4c, "TICNT", 0, 0xff},
};

Rtc::Rtc(Board &board) : board_(board), regs_(kRegisters) {}

void Rtc::reset() {
    board_.scheduler().cancel(tick_event_);
    tick_event_ = 0;
    regs_.reset();
    seconds_ = board_.scheduler().now() / kSecond;
}

// Brings the calendar registers up to the current second of board time.
void Rtc::catch_up() {
    std::uint64_t target = board_.scheduler().now() / kSecond;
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
    if (!count(BCDSEC, 0, 60) || !count(BCDMIN, 0, 60) || !count(BCDHOUR, 0, 24))
        return;
    count(BCDDATE, 1, 8);
    unsigned month = from_bcd(regs_[BCDMON]);
    if (!count(BCDDAY, 1, days_in_month(month, from_bcd(regs_[BCDYEAR])) + 1) || !count(BCDMON, 1, 13))
        return;
    count(BCDYEAR, 0, 100);
}

void Rtc::restart_tick() {
    board_.scheduler().cancel(tick_event_);
    tick_event_ = 0;
    std::uint32_t ticnt = regs_[TICNT];
    if (ticnt & kTickEnable)
        schedule_tick(board_.scheduler().now() + ((ticnt & 0x7f) + 1) * kTickUnit);
}

void Rtc::schedule_tick(Time when) {
    tick_due_ = when;
    tick_event_ = board_.scheduler().at(when, [this] {
        board_.intc().pulse(kTickBit);
        schedule_tick(tick_due_ + ((regs_[TICNT] & 0x7f) + 1) * kTickUnit);
    });
}

std::uint32_t Rtc::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    if (is_calendar(i))
        catch_up();
    return lane(regs_[i], offset, size);
}

void Rtc::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    if (is_calendar(i)) {
        if (!(regs_[RTCCON] & kWriteEnable)) {
            if (!warned_locked_)
                board_.warn(std::string("real-time clock: write to ") + regs_.info(i).name +
                            " ignored while RTCCON bit 0 (RTCEN) is clear");
            warned_locked_ = true;
            return;
        }
        catch_up();
    }
    regs_.store(i, value);
    if (i == TICNT)
        restart_tick();
}

}  // namespace tarvo
