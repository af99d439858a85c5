/* A key reader, in C: each keypad key pressed and released is printed on the console as
   "key 5". A press shorter than the debounce delay reads as no key and prints nothing. */
#include "keypad.h"
#include "system.h"
#include "uart.h"

int main(void) {
    sys_init();
    keypad_init();
    uart0_puts("press a key\n");
    for (;;) {
        uint8 key = keypad_getchar();
        if (key == KEYPAD_FAILURE)
            continue;
        uart0_puts("key ");
        uart0_puthex(key);
        uart0_putchar('\n');
    }
}
