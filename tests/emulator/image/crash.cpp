// An image that starts the board and then executes a software interrupt nobody claimed: it ends
// in the fatal-error path, showing digit 0. The command-line tests run it.
#include "system.h"

int main(void) {
    sys_init();
    asm volatile("swi 0");
    for (;;) {
    }
}
