// A firmware in C with the C library: a plain C function counts timer 0's ticks through the
// BSP's interrupt dispatcher, main reports them with printf and echoes a key read with getchar.
#include <stdio.h>

#include "intsrc.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define TICKS_PER_SECOND 10
#define SECONDS 3

static const intsrc_t TIMER0_SOURCE = {&pISR_TIMER0, BIT_TIMER0, isr_TIMER0_dummy, 0};

static volatile unsigned ticks;

// A plain function: the dispatcher saves the registers it may change and clears the request.
static void count_tick(void) { ++ticks; }

int main(void) {
    sys_init();
    timers_init();
    intsrc_attach(&TIMER0_SOURCE, count_tick);
    timer0_open_tick(intsrc_dispatch, TICKS_PER_SECOND);
    printf("counting %d ticks a second\n", TICKS_PER_SECOND);
    for (unsigned second = 1; second <= SECONDS; ++second) {
        while (ticks < second * TICKS_PER_SECOND) {
        }
        printf("%u s: %u ticks\n", second, ticks);
    }
    timer0_close();
    intsrc_detach(&TIMER0_SOURCE);
    puts("press a key and Enter");
    int key = getchar();
    printf("you pressed '%c'\n", key);
    return 0;
}
