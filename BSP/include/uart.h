/// @file
/// The serial lines: the console on UART0 and a second line on UART1, both 115200 baud, 8N1,
/// polled. Every transfer waits on the line's FIFO but the byte-ready queries.
#ifndef UART_H
#define UART_H

#include "common_types.h"

BSP_C_API_BEGIN

/// Powers UART0, puts PE1/PE2 on it and sets the line up. Does not block.
void uart0_init(void);
/// Sends one byte; blocks while the transmit FIFO is full.
/// @param ch the byte
void uart0_putchar(char ch);
/// Reads the next received byte; blocks until one arrives.
/// @return the byte
char uart0_getchar(void);
/// Whether a received byte waits in the FIFO, so that uart0_getchar would not block. Does not
/// block.
/// @return TRUE when one waits, else FALSE
boolean uart0_byte_ready(void);
/// Sends a string as it is (a line feed goes out as one byte); blocks like uart0_putchar.
/// @param s the NUL-terminated string
void uart0_puts(const char *s);
/// Sends a number in decimal, with a '-' when negative; blocks like uart0_putchar.
/// @param i the number
void uart0_putint(int32 i);
/// Sends a number in lower-case hexadecimal digits, without leading zeros or prefix; blocks
/// like uart0_putchar.
/// @param i the number
void uart0_puthex(uint32 i);
/// Reads one line; unbounded: `s` must hold the longest line that can arrive plus its NUL.
/// Blocks until the line's end, which is not stored.
/// @param s where the line and its NUL go
void uart0_gets(char *s);
/// Reads one line into `s` of `size` bytes: keeps its first size - 1 bytes and a NUL, and
/// discards the rest of the line up to its line feed. Blocks until the line feed.
/// @param s where the line goes
/// @param size the size of `s`, in bytes; 0 stores nothing
void uart0_gets_n(char *s, uint32 size);
/// Reads one line and returns it as a decimal number (an optional leading '-'); blocks until
/// the line's end. No error: every other byte counts as its code minus '0'.
/// @return the number, wrapped to 32 bits; 0 for an empty line
int32 uart0_getint(void);
/// Reads one line and returns it as a hexadecimal number; blocks until the line's end. No
/// error: every byte that is not a hexadecimal digit counts as its code minus '0'.
/// @return the number, wrapped to 32 bits; 0 for an empty line
uint32 uart0_gethex(void);

/// Powers UART1, puts PC12/PC13 on it (TxD1, RxD1) and sets the line up as UART0's. Does not
/// block.
void uart1_init(void);
/// Sends one byte on UART1; blocks while its transmit FIFO is full.
/// @param ch the byte
void uart1_putchar(char ch);
/// Reads the next byte UART1 received; blocks until one arrives.
/// @return the byte
char uart1_getchar(void);
/// Whether a received byte waits in UART1's FIFO. Does not block.
/// @return TRUE when one waits, else FALSE
boolean uart1_byte_ready(void);
/// Sends a string on UART1 as it is; blocks like uart1_putchar.
/// @param s the NUL-terminated string
void uart1_puts(const char *s);

BSP_C_API_END

#endif
