// The real-time clock: date and time as plain numbers (BCD in the chip), and its tick interrupt.
#ifndef RTC_H
#define RTC_H

#include "common_types.h"

BSP_C_API_BEGIN

typedef struct {
    uint8 sec;
    uint8 min;
    uint8 hour;
    uint8 mday;
    uint8 wday;
    uint8 mon;
    uint8 year;
} rtc_time_t;

void rtc_init(void);
void rtc_puttime(rtc_time_t *rtc_time);
void rtc_gettime(rtc_time_t *rtc_time);
void rtc_open(void (*isr)(void), uint8 tick_count);
void rtc_close(void);

BSP_C_API_END

#endif
