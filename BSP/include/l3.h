/// @file
/// The L3 control bus, bit-banged on PA9 (data), PB4 (mode) and PB5 (clock).
#ifndef L3_H
#define L3_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// The kind of an L3 byte: an address byte or a data byte.
#define L3_ADDR_MODE 0
#define L3_DATA_MODE 1
/// @}

/// Puts PA9, PB4 and PB5 on the bus and leaves it idle; the LEDs keep their state. Does not
/// block.
void L3_init(void);
/// Sends one byte, least significant bit first; takes a few tens of microseconds.
/// @param byte the byte
/// @param mode L3_ADDR_MODE, or any other value for a data byte
void L3_putByte(uint8 byte, uint8 mode);

BSP_C_API_END

#endif
