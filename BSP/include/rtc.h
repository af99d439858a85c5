/// @file
/// The real-time clock: date and time as plain numbers (BCD in the chip), and its tick interrupt.
#ifndef RTC_H
#define RTC_H

#include "common_types.h"

BSP_C_API_BEGIN

/// A date and time, as plain numbers.
typedef struct {
    uint8 sec;   ///< seconds, 0..59
    uint8 min;   ///< minutes, 0..59
    uint8 hour;  ///< hours, 0..23
    uint8 mday;  ///< day of the month, 1..31
    uint8 wday;  ///< day of the week, 1..7
    uint8 mon;   ///< month, 1..12
    uint8 year;  ///< year of the century, 0..99
} rtc_time_t;

/// Powers the clock, sets it to 2013-01-01 (a Tuesday, day 3) 00:00:00 and clears the alarm
/// and the tick. Does not block.
void rtc_init(void);
/// Sets the date and time. Does not block. No range check: a field out of its range is written
/// as its BCD digits all the same.
/// @param rtc_time the date and time to set
void rtc_puttime(rtc_time_t *rtc_time);
/// Reads the date and time, read twice when the seconds show 0, so a reading never mixes two
/// minutes. Does not block.
/// @param rtc_time where the date and time go
void rtc_gettime(rtc_time_t *rtc_time);
/// Opens the tick interrupt. Does not block.
/// @param isr a complete IRQ handler that clears BIT_TICK in I_ISPC (see intsrc.h), or
///            intsrc_dispatch with a plain function attached
/// @param tick_count ticks of 1/128 s between interrupts, minus one (0..127)
void rtc_open(void (*isr)(void), uint8 tick_count);
/// Stops the tick and closes its interrupt. Does not block.
void rtc_close(void);

BSP_C_API_END

#endif
