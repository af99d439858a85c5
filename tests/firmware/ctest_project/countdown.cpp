// Counts down on the console and returns 7 from main.
#include "system.h"
#include "uart.h"

int main() {
    sys_init();
    uart0_puts("3\n2\n1\nliftoff\n");
    return 7;
}
