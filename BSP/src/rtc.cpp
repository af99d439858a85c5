// The real-time clock. The chip keeps the date and time in BCD; this module converts to and from
// plain numbers, with no range test, and keeps no state of its own.
#include "rtc.h"

#include "intsrc.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// The date set at start: 2013-01-01, a Tuesday (day of the week 3), 00:00:00, as BCD.
constexpr uint32 INITYEAR = 0x13;
constexpr uint32 INITMON = 0x01;
constexpr uint32 INITDAY = 0x01;
constexpr uint32 INITDATE = 0x03;
constexpr uint32 INITHOUR = 0x00;
constexpr uint32 INITMIN = 0x00;
constexpr uint32 INITSEC = 0x00;

constexpr intsrc_t TICK_SOURCE = {pISR_TICK, BIT_TICK, isr_TICK_dummy, 0};

constexpr uint32 RTCCON_RTCEN = 1u << 0;  // the BCD registers are writable
constexpr uint32 TICNT_ENABLE = 1u << 7;

uint32 to_bcd(uint8 v) { return ((v / 10u) << 4) + (v % 10u); }

uint8 from_bcd(uint32 r) {
    uint8 byte = static_cast<uint8>(r);
    return static_cast<uint8>((byte >> 4) * 10u + (byte & 0xfu));
}

void read_all(rtc_time_t *t) {
    t->year = from_bcd(BCDYEAR);
    t->mon = from_bcd(BCDMON);
    t->mday = from_bcd(BCDDAY);
    t->wday = from_bcd(BCDDATE);
    t->hour = from_bcd(BCDHOUR);
    t->min = from_bcd(BCDMIN);
    t->sec = from_bcd(BCDSEC);
}

}  // namespace

void rtc_init(void) {
    power_on(RTC);
    TICNT = 0;
    RTCALM = 0;
    RTCRST = 0;
    RTCCON = RTCCON_RTCEN;
    BCDYEAR = INITYEAR;
    BCDMON = INITMON;
    BCDDAY = INITDAY;
    BCDDATE = INITDATE;
    BCDHOUR = INITHOUR;
    BCDMIN = INITMIN;
    BCDSEC = INITSEC;
    ALMYEAR = 0;
    ALMMON = 0;
    ALMDAY = 0;
    ALMHOUR = 0;
    ALMMIN = 0;
    ALMSEC = 0;
    RTCCON &= ~RTCCON_RTCEN;
}

void rtc_puttime(rtc_time_t *rtc_time) {
    RTCCON |= RTCCON_RTCEN;
    BCDYEAR = to_bcd(rtc_time->year);
    BCDMON = to_bcd(rtc_time->mon);
    BCDDAY = to_bcd(rtc_time->mday);
    BCDDATE = to_bcd(rtc_time->wday);
    BCDHOUR = to_bcd(rtc_time->hour);
    BCDMIN = to_bcd(rtc_time->min);
    BCDSEC = to_bcd(rtc_time->sec);
    RTCCON &= ~RTCCON_RTCEN;
}

// A reading taken as the seconds roll over to 0 may mix two minutes (or hours, days...); one
// more reading, whatever it gives, is then taken instead.
void rtc_gettime(rtc_time_t *rtc_time) {
    RTCCON |= RTCCON_RTCEN;
    read_all(rtc_time);
    if (rtc_time->sec == 0)
        read_all(rtc_time);
    RTCCON &= ~RTCCON_RTCEN;
}

void rtc_open(void (*isr)(void), uint8 tick_count) {
    intsrc_open(TICK_SOURCE, isr);
    TICNT = tick_count | TICNT_ENABLE;
}

void rtc_close(void) {
    TICNT = 0;
    intsrc_close(TICK_SOURCE);
}
