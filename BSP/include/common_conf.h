/// @file
/// Build-time configuration of the drivers.
#ifndef COMMON_CONF_H
#define COMMON_CONF_H

/// @{
/// An I/O method a driver can be built for: polling, interrupts or DMA.
#define POOLING 1
#define INTERRUPT 2
#define DMA 3
/// @}

/// The console's line rate, in baud.
#define UART0_BAUD_RATE 115200
/// The console driver's I/O method.
#define UART0_IO_METHOD POOLING
/// The keypad driver's I/O method.
#define KEYPAD_IO_METHOD POOLING

#endif
