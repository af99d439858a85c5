/// @file
/// Clock gating of the on-chip devices through CLKCON.
#ifndef POWER_H
#define POWER_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// A device number: the device's bit in CLKCON.
#define TIMER 3
#define ZDMA 4
#define SIO 5
#define LCD 6
#define BDMA 7
#define UART0 8
#define UART1 9
#define GPIO 10
#define RTC 11
#define ADC 12
#define IIC 13
#define IIS 14
/// @}

/// Turns the device's clock on, with the bus clocks it needs (BDMA's and GPIO's). Does not block.
/// @param device a device number; any other value changes nothing
void power_on(uint8 device);
/// Turns the device's clock off, and BDMA's bus clock once no device that needs it is on. Does
/// not block.
/// @param device a device number; any other value changes nothing
void power_off(uint8 device);
/// Whether the device's clock runs. Does not block.
/// @param device a device number
/// @return 1 while it runs, else 0 (and 0 for a number of 32 or more)
uint8 power_status(uint8 device);

BSP_C_API_END

#endif
