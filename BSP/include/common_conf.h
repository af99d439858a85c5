// Build-time configuration of the drivers.
#ifndef COMMON_CONF_H
#define COMMON_CONF_H

// I/O methods a driver can be built for.
#define POOLING 1
#define INTERRUPT 2
#define DMA 3

#define UART0_BAUD_RATE 115200
#define UART0_IO_METHOD POOLING
#define KEYPAD_IO_METHOD POOLING

#endif
