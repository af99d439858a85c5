// A Thumb firmware: main and the functions here are Thumb code, the BSP's drivers ARM code. Every
// call between the two goes through a veneer that switches state (interworking): Thumb to ARM
// for each driver and libgcc's division, ARM to Thumb where a driver calls back into this file.
// Interrupt handlers must be ARM code (an ARMv4T exception always starts in ARM state), so this
// image has none.
#include "keypad.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

// An input on which nothing is ever down: a debounced read of it runs out its time-out.
boolean never_down(void) { return FALSE; }
uint8 no_key(void) { return KEYPAD_FAILURE; }
constexpr debounced_input_t NOTHING = {never_down, no_key, 0, 0, 0x5a};

}  // namespace

int main(void) {
    sys_init();
    timers_init();
    uart0_puts("hello from Thumb\n");
    volatile uint32 divisor = 7;
    uart0_puts("1000 / 7 = ");
    uart0_putint(static_cast<int32>(1000 / divisor));
    uart0_puts("\na read with nothing down ends in 0x");
    uart0_puthex(debounced_timeout_getchar(&NOTHING, 20));
    uart0_putchar('\n');
    for (;;)
        sleep();  // no interrupt is open: the core stays idle
}
