// An image with calls of a known shape, for the profiler's and the coverage's tests: a call
// through two levels, a recursion four deep, the game's event queue running handlers
// through pointers, a timer interrupt taken a known number of times while main waits,
// and a function nothing calls. Each line a test looks for carries a `line:` mark.
#include "fifo.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

volatile uint32 sink;
volatile uint32 ticks;
volatile uint32 handled;

extern "C" __attribute__((noinline)) void leaf(uint32 n) {
    for (uint32 i = 0; i < n; ++i)
        sink = sink + i;  // line: leaf loop
}

// The writes after the last calls keep them calls, not jumps to a tail.
extern "C" __attribute__((noinline)) void middle(void) {
    leaf(10);
    leaf(20);
    sink = sink + 1;
}

// The work after the call keeps it a real recursion, not a loop.
extern "C" __attribute__((noinline)) void recurse(uint32 depth) {
    if (depth > 0)
        recurse(depth - 1);
    sink = sink + depth;
}

extern "C" __attribute__((noinline)) void never_called(void) {
    sink = 99;  // line: never called
}

extern "C" __attribute__((noinline)) void first_handler(void) { handled = handled + 1; }
extern "C" __attribute__((noinline)) void second_handler(void) { handled = handled + 10; }
extern "C" __attribute__((noinline)) void last_handler(void) { Finish = TRUE; }

extern "C" void __attribute__((interrupt("IRQ"))) tick_isr(void) {
    ticks = ticks + 1;
    I_ISPC = BIT_TIMER0;
}

int main(void) {
    sys_init();
    timers_init();
    middle();
    recurse(3);
    fifo_init();
    fifo_enqueue(first_handler);
    fifo_enqueue(second_handler);
    fifo_enqueue(first_handler);
    fifo_enqueue(last_handler);
    dispatch_loop();
    timer0_open_tick(tick_isr, 1000);
    while (ticks < 5) {
    }
    timer0_close();
    return 0;
}
