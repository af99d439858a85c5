/// @file
/// The board's two LEDs on PB9 (left) and PB10 (right), active low.
#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// An LED; LEFT_LED | RIGHT_LED names both.
#define LEFT_LED 1
#define RIGHT_LED 2
/// @}

/// Makes PB9 and PB10 outputs and puts both LEDs off. Does not block.
void leds_init(void);
/// Lights the LEDs named. Does not block.
/// @param led LEFT_LED, RIGHT_LED or both
void led_on(uint8 led);
/// Puts the LEDs named off. Does not block.
/// @param led LEFT_LED, RIGHT_LED or both
void led_off(uint8 led);
/// Switches each LED named to the other state. Does not block.
/// @param led LEFT_LED, RIGHT_LED or both
void led_toggle(uint8 led);
/// Whether the LEDs named are lit. Does not block.
/// @param led LEFT_LED, RIGHT_LED or both
/// @return 1 when every LED named is lit, else 0
uint8 led_status(uint8 led);

BSP_C_API_END

#endif
