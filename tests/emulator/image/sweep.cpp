// An image that turns data aborts off and then reads and writes every 4 KB page of the address
// space above the internal SRAM, over and over, printing a line after each sweep. The emulator
// must answer it all with bounded memory and a bounded number of warnings.
#include "s3c44b0x.h"
#include "system.h"
#include "uart.h"

int main(void) {
    sys_init();
    SYSCFG = SYSCFG | (1u << 5);  // DA: accesses where nothing is read 0 instead of aborting
    for (;;) {
        for (uint32 page = 0x10005000u; page >= 0x10005000u; page += 0x1000u) {
            volatile uint32 *p = reinterpret_cast<volatile uint32 *>(page);
            *p = *p + 1;
        }
        uart0_puts("swept\n");
    }
}
