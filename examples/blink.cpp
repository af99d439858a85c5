// Blink and count: every 500 ms the two LEDs swap over and the seven-segment digit steps on,
// 0 to F and round again; each step is printed on the console.
#include "leds.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

int main(void) {
    sys_init();
    timers_init();
    leds_init();
    led_on(LEFT_LED);
    for (uint8 n = 0;; n = (n + 1) % 16) {
        led_toggle(LEFT_LED | RIGHT_LED);
        segs_putchar(n);
        uart0_puts("count ");
        uart0_puthex(n);
        uart0_putchar('\n');
        sw_delay_ms(500);
    }
}
