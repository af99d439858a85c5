// The test bench image: every driver linked in, plus small handlers and probes that the
// firmware tests call through the emulator. main only idles; tests call what they need.
#include "fifo.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

int main(void) {
    for (;;) {
    }
}

// ---- Event-queue probes: each handler appends its tag to a trace the tests read back ----------
volatile uint8 tb_trace[64];
volatile uint32 tb_trace_len;

static void trace(uint8 tag) {
    if (tb_trace_len < sizeof tb_trace)
        tb_trace[tb_trace_len] = tag;
    tb_trace_len = tb_trace_len + 1;
}

void tb_trace_reset(void) { tb_trace_len = 0; }
void tb_handler_a(void) { trace('a'); }
void tb_handler_b(void) { trace('b'); }
void tb_handler_c(void) { trace('c'); }
void tb_handler_finish(void) {
    trace('F');
    Finish = TRUE;
}
// Appends c behind whatever is queued already.
void tb_handler_append_c(void) {
    trace('+');
    fifo_enqueue(tb_handler_c);
}

// ---- Interrupt probes ---------------------------------------------------------------------------
volatile uint32 tb_irq_sources[16];  // I_ISPR seen by each handled interrupt, in order
volatile uint32 tb_irq_count;

// Records the source in service, acknowledges it and returns to the interrupted instruction.
extern "C" void __attribute__((interrupt("IRQ"))) tb_irq_record(void) {
    uint32 source = I_ISPR;
    if (tb_irq_count < 16)
        tb_irq_sources[tb_irq_count] = source;
    tb_irq_count = tb_irq_count + 1;
    I_ISPC = source;
}

// A timer-0 handler that appends b to the event queue.
extern "C" void __attribute__((interrupt("IRQ"))) tb_irq_append_b(void) {
    fifo_enqueue(tb_handler_b);
    tb_irq_count = tb_irq_count + 1;
    I_ISPC = BIT_TIMER0;
}

// Waits until an interrupt has been handled, then appends c.
void tb_handler_wait_irq_then_append_c(void) {
    trace('p');
    uint32 seen = tb_irq_count;
    while (tb_irq_count == seen) {
    }
    fifo_enqueue(tb_handler_c);
}

void tb_irq_reset(void) { tb_irq_count = 0; }

// Vectored mode, the global bit and the given sources unmasked, IRQ enabled at the core.
void tb_irq_open(uint32 sources) {
    INTCON = 0x1;
    INTMOD = 0;
    INTMSK = ~(BIT_GLOBAL | sources);
    asm volatile("mrs r0, cpsr\n\tbic r0, r0, #0x80\n\tmsr cpsr_c, r0" ::: "r0", "memory");
}

// Counts to n with the counter in memory; an interrupt in the middle must not change the result.
uint32 tb_count_to(uint32 n) {
    volatile uint32 i = 0;
    while (i < n)
        i = i + 1;
    return i;
}

// ---- Masking probes -----------------------------------------------------------------------------
static uint32 status_byte(void) {
    uint32 psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    return psr & 0xff;
}

// The status byte inside one masked region, and after it in the second byte.
uint32 tb_mask_once(void) {
    uint32 inside;
    INT_DISABLE
    inside = status_byte();
    INT_ENABLE
    return inside | (status_byte() << 8);
}

// Inside the inner of two nested regions, between them, and after both, one per byte.
uint32 tb_mask_nested(void) {
    uint32 inner, between;
    INT_DISABLE
    INT_DISABLE
    inner = status_byte();
    INT_ENABLE
    between = status_byte();
    INT_ENABLE
    return inner | (between << 8) | (status_byte() << 16);
}

// Locals that live across a masked region keep their values (the region moves no stack).
uint32 tb_mask_keeps_locals(uint32 a, uint32 b) {
    volatile uint32 x = a, y = b;
    INT_DISABLE
    x = x + 1;
    y = y + 2;
    INT_ENABLE
    return x * 1000 + y;
}

// An IRQ handler that runs a masked region and records the status byte after it.
volatile uint32 tb_status_after_region_in_irq;
extern "C" void __attribute__((interrupt("IRQ"))) tb_irq_masked_region(void) {
    INT_DISABLE
    INT_ENABLE
    tb_status_after_region_in_irq = status_byte();
    tb_irq_count = tb_irq_count + 1;
    I_ISPC = BIT_TIMER0;
}
