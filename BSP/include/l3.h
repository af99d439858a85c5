// The L3 control bus, bit-banged on PA9 (data), PB4 (mode) and PB5 (clock).
#ifndef L3_H
#define L3_H

#include "common_types.h"

BSP_C_API_BEGIN

#define L3_ADDR_MODE 0
#define L3_DATA_MODE 1

void L3_init(void);
void L3_putByte(uint8 byte, uint8 mode);

BSP_C_API_END

#endif
