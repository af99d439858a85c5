// Clock gating of the on-chip devices through CLKCON.
#ifndef POWER_H
#define POWER_H

#include "common_types.h"

BSP_C_API_BEGIN

// Device numbers: each is the device's bit in CLKCON.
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

void power_on(uint8 device);
void power_off(uint8 device);
uint8 power_status(uint8 device);

BSP_C_API_END

#endif
