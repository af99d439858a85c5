// The console on UART0, polled: every transfer waits on the FIFO status register. The module
// keeps no state; the chip's FIFOs are the only buffers.
#include "uart.h"
#include "number_text.h"

#include "common_conf.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr char LINE_END = '\n';
constexpr uint32 LINE_BUFFER_SIZE = 256;  // what uart0_getint and uart0_gethex read a line into

// 8 data bits, 1 stop bit, no parity, normal mode; receive and transmit polled.
constexpr uint32 ULCON0_8N1 = ULCON_WORD_LENGTH.bits(ULCON_8_BITS) | ULCON_STOP_BITS.bits(ULCON_1_STOP_BIT) |
                              ULCON_PARITY_MODE.bits(ULCON_NO_PARITY) |
                              ULCON_INFRA_RED.bits(ULCON_NORMAL_MODE);
constexpr uint32 UCON0_POLLED =
    UCON_RX_MODE.bits(UCON_MODE_INT_OR_POLL) | UCON_TX_MODE.bits(UCON_MODE_INT_OR_POLL);
static_assert(ULCON0_8N1 == 0x3 && UCON0_POLLED == 0x5, "UART0 line and mode words");

// UBRDIV = MCLK / (16 x baud), rounded to the nearest, minus 1; worked out for the clock of
// start-up, so a later change of mclk leaves the divisor (and the baud rate) behind.
constexpr uint32 UBRDIV0_VALUE = (SYS_INIT_MCLK + 8 * UART0_BAUD_RATE) / (16 * UART0_BAUD_RATE) - 1;
static_assert(UBRDIV0_VALUE == 0x22, "UBRDIV0 for 115200 baud at 64 MHz");

bool rx_fifo_empty() { return (UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0; }

}  // namespace

void uart0_init(void) {
    power_on(UART0);
    PCONE = (PCONE & ~0x3cu) | 0x28;  // PE1 TxD0, PE2 RxD0
    PUPE |= 0x6;                      // their pull-ups off
    UFCON0 = 0x1;                     // FIFOs on, trigger levels 0
    UMCON0 = 0x0;                     // no automatic flow control
    ULCON0 = ULCON0_8N1;
    UBRDIV0 = UBRDIV0_VALUE;
    UCON0 = UCON0_POLLED;
}

void uart0_putchar(char ch) {
    while (UFSTAT0 & UFSTAT_TX_FULL) {
    }
    UTXH0 = static_cast<uint8>(ch);
}

char uart0_getchar(void) {
    while (rx_fifo_empty()) {
    }
    return static_cast<char>(URXH0);
}

void uart0_puts(const char *s) {
    for (; *s != '\0'; ++s)
        uart0_putchar(*s);
}

void uart0_putint(int32 i) {
    char text[DECIMAL_TEXT_SIZE];
    uart0_puts(format_decimal(text, i));
}

void uart0_puthex(uint32 i) {
    char text[HEX_TEXT_SIZE];
    uart0_puts(format_hex(text, i));
}

void uart0_gets(char *s) {
    for (char ch = uart0_getchar(); ch != LINE_END; ch = uart0_getchar())
        *s++ = ch;
    *s = '\0';
}

// A long line keeps its first size - 1 bytes; the rest is read and dropped, so the next read
// starts at the next line.
void uart0_gets_n(char *s, uint32 size) {
    uint32 stored = 0;
    for (char ch = uart0_getchar(); ch != LINE_END; ch = uart0_getchar())
        if (stored + 1 < size)
            s[stored++] = ch;
    if (size != 0)
        s[stored] = '\0';
}

// Every byte after an optional leading minus enters the sum as its code minus '0', digit or
// not; the sum wraps in 32 bits.
int32 uart0_getint(void) {
    char line[LINE_BUFFER_SIZE];
    uart0_gets_n(line, sizeof line);
    const char *p = line;
    bool negative = *p == '-';
    if (negative)
        ++p;
    uint32 acc = 0;
    for (; *p != '\0'; ++p)
        acc = acc * 10 + static_cast<uint32>(*p - '0');
    return static_cast<int32>(negative ? 0u - acc : acc);
}

// 'A'-'F' and 'a'-'f' count 10..15; every other byte enters as its code minus '0'.
uint32 uart0_gethex(void) {
    char line[LINE_BUFFER_SIZE];
    uart0_gets_n(line, sizeof line);
    uint32 acc = 0;
    for (const char *p = line; *p != '\0'; ++p) {
        char b = *p;
        uint32 v;
        if (b >= 'A' && b <= 'F')
            v = static_cast<uint32>(b - 'A' + 10);
        else if (b >= 'a' && b <= 'f')
            v = static_cast<uint32>(b - 'a' + 10);
        else
            v = static_cast<uint32>(b - '0');
        acc = acc * 16 + v;
    }
    return acc;
}
