// Echo by interrupt: every byte that UART0 receives is sent straight back by the handler of the
// receive interrupt; main only sleeps.
#include "intsrc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

constexpr intsrc_t URXD0_SOURCE = {pISR_URXD0, BIT_URXD0, isr_URXD0_dummy, 0};

// Receive and transmit by interrupt request or polling. With the FIFOs on, the receive interrupt
// comes at the trigger level, or once bytes below it have waited unread for a while (the receive
// time-out), so a single byte is echoed too.
constexpr uint32 UCON0_RX_INTERRUPT = UCON_RX_MODE.bits(UCON_MODE_INT_OR_POLL) |
                                      UCON_TX_MODE.bits(UCON_MODE_INT_OR_POLL) | UCON_RX_TIMEOUT.bits(1);

bool rx_fifo_holds_data() { return (UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) != 0; }

// Acknowledged first: a byte that arrives while the FIFO is being emptied raises a new request
// instead of waiting unseen.
void __attribute__((interrupt("IRQ"))) isr_echo(void) {
    I_ISPC = BIT_URXD0;
    while (rx_fifo_holds_data())
        uart0_putchar(static_cast<char>(URXH0));
}

}  // namespace

int main(void) {
    sys_init();
    uart0_puts("echo: type something\n");
    UCON0 = UCON0_RX_INTERRUPT;
    intsrc_open(URXD0_SOURCE, isr_echo);
    for (;;)
        sleep();
}
