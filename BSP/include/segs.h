/// @file
/// The one-digit seven-segment display, an active-low latch on the external bus.
#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// What segs_status gives while the display is dark.
#define SEGS_OFF 0xff

/// Enables the latch's bank (PB6 as nGCS1) and darkens the display. Does not block.
void segs_init(void);
/// Darkens the display. Does not block.
void segs_off(void);
/// Shows a hexadecimal digit (b and d in lower case). Does not block.
/// @param n the digit; only its low four bits count
void segs_putchar(uint8 n);
/// What the display shows. Does not block.
/// @return the digit shown, 0x0..0xf, or SEGS_OFF
uint8 segs_status(void);

BSP_C_API_END

#endif
