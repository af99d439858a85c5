// An image that sends back every byte UART0 receives, by interrupt: the receive FIFO's trigger
// level (4 bytes) or its time-out enters the handler, which empties the FIFO into the
// transmitter. It keeps the monitor's line settings and is listening within microseconds of
// reset, before the first byte of a file fed from reset can arrive. The serial tests run it.
#include "s3c44b0x.h"
#include "s3cev40.h"

extern "C" void serial_echo_isr(void) __attribute__((interrupt("IRQ")));

void serial_echo_isr(void) {
    while (UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) {
        uint8 byte = URXH0;
        while (UFSTAT0 & UFSTAT_TX_FULL) {
        }
        UTXH0 = byte;
    }
    I_ISPC = BIT_URXD0;
}

int main(void) {
    pISR_URXD0 = reinterpret_cast<uint32>(serial_echo_isr);
    UFCON0 = 0x1;  // FIFOs on, receive trigger 4 bytes
    UCON0 = 0x85;  // receive and transmit by interrupt or polling, receive time-out, pulse type
    I_ISPC = BIT_URXD0;
    INTCON = 0x1;  // vectored, IRQ line on, FIQ line off
    INTMSK = ~(BIT_GLOBAL | BIT_URXD0);
    asm volatile("msr cpsr_c, #0x53" ::: "memory");  // SVC with IRQ enabled
    for (;;) {
    }
}
