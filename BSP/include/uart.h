// The serial console on UART0: 115200 baud, 8N1, polled.
#ifndef UART_H
#define UART_H

#include "common_types.h"

BSP_C_API_BEGIN

void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char *s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);
// Reads one line; unbounded: `s` must hold the longest line that can arrive plus its NUL.
void uart0_gets(char *s);
// Reads one line into `s` of `size` bytes: keeps its first size - 1 bytes and a NUL, and
// discards the rest of the line up to its "\n".
void uart0_gets_n(char *s, uint32 size);
int32 uart0_getint(void);
uint32 uart0_gethex(void);

BSP_C_API_END

#endif
