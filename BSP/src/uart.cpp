// The console on UART0 and the second line on UART1, polled: every transfer waits on the FIFO
// status register. The module keeps no state; the chip's FIFOs are the only buffers.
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
constexpr uint32 ULCON_8N1 = ULCON_WORD_LENGTH.bits(ULCON_8_BITS) | ULCON_STOP_BITS.bits(ULCON_1_STOP_BIT) |
                             ULCON_PARITY_MODE.bits(ULCON_NO_PARITY) |
                             ULCON_INFRA_RED.bits(ULCON_NORMAL_MODE);
constexpr uint32 UCON_POLLED =
    UCON_RX_MODE.bits(UCON_MODE_INT_OR_POLL) | UCON_TX_MODE.bits(UCON_MODE_INT_OR_POLL);
static_assert(ULCON_8N1 == 0x3 && UCON_POLLED == 0x5, "UART line and mode words");

// UBRDIV = MCLK / (16 x baud), rounded to the nearest, minus 1; worked out for the clock of
// start-up, so a later change of mclk leaves the divisor (and the baud rate) behind.
constexpr uint32 UBRDIV_115200 = (SYS_INIT_MCLK + 8 * UART0_BAUD_RATE) / (16 * UART0_BAUD_RATE) - 1;
static_assert(UBRDIV_115200 == 0x22, "UBRDIV for 115200 baud at 64 MHz");

// The registers of one UART that the transfers use; UART0 and UART1 differ in nothing else.
struct uart_regs {
    reg32 ufcon, umcon, ulcon, ubrdiv, ucon, ufstat;
    reg8 utxh, urxh;
};
constexpr uart_regs UART0_REGS{UFCON0, UMCON0, ULCON0, UBRDIV0, UCON0, UFSTAT0, UTXH0, URXH0};
constexpr uart_regs UART1_REGS{UFCON1, UMCON1, ULCON1, UBRDIV1, UCON1, UFSTAT1, UTXH1, URXH1};

// The line's set-up once its pins are on it: FIFOs on at trigger levels 0, no automatic flow
// control, 8N1 at the console's rate, both directions polled.
template <const uart_regs &U>
void set_up_line() {
    U.ufcon = 0x1;
    U.umcon = 0x0;
    U.ulcon = ULCON_8N1;
    U.ubrdiv = UBRDIV_115200;
    U.ucon = UCON_POLLED;
}

template <const uart_regs &U>
bool rx_fifo_empty() {
    return (U.ufstat & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0;
}

template <const uart_regs &U>
void put(char ch) {
    while (U.ufstat & UFSTAT_TX_FULL) {
    }
    U.utxh = static_cast<uint8>(ch);
}

template <const uart_regs &U>
char get() {
    while (rx_fifo_empty<U>()) {
    }
    return static_cast<char>(U.urxh);
}

}  // namespace

void uart0_init(void) {
    power_on(UART0);
    PCONE = (PCONE & ~0x3cu) | 0x28;  // PE1 TxD0, PE2 RxD0
    PUPE |= 0x6;                      // their pull-ups off
    set_up_line<UART0_REGS>();
}

void uart0_putchar(char ch) { put<UART0_REGS>(ch); }

char uart0_getchar(void) { return get<UART0_REGS>(); }

boolean uart0_byte_ready(void) { return rx_fifo_empty<UART0_REGS>() ? FALSE : TRUE; }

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

void uart1_init(void) {
    power_on(UART1);
    PCONC |= 0xfu << 24;  // PC12 TxD1, PC13 RxD1
    PUPC |= 0x3000;       // their pull-ups off
    set_up_line<UART1_REGS>();
}

void uart1_putchar(char ch) { put<UART1_REGS>(ch); }

char uart1_getchar(void) { return get<UART1_REGS>(); }

boolean uart1_byte_ready(void) { return rx_fifo_empty<UART1_REGS>() ? FALSE : TRUE; }

void uart1_puts(const char *s) {
    for (; *s != '\0'; ++s)
        uart1_putchar(*s);
}
