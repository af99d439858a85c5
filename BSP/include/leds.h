// The board's two LEDs on PB9 (left) and PB10 (right), active low.
#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define LEFT_LED 1
#define RIGHT_LED 2

void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
uint8 led_status(uint8 led);

BSP_C_API_END

#endif
