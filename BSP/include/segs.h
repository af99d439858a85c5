// The one-digit seven-segment display, an active-low latch on the external bus.
#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define SEGS_OFF 0xff

void segs_init(void);
void segs_off(void);
void segs_putchar(uint8 n);
uint8 segs_status(void);

BSP_C_API_END

#endif
