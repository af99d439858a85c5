// Event queue. main is the only consumer; producers are main's own handlers and the tick
// interrupt, so every change of tail, of the slots and of size runs with IRQ and FIQ masked.
#include "fifo.h"

#include <stddef.h>

#include "system.h"

static_assert(offsetof(fifo_t, head) == 0 && offsetof(fifo_t, tail) == 2 && offsetof(fifo_t, size) == 4,
              "queue indexes are three consecutive half-words");
static_assert(offsetof(fifo_t, buffer) == 8 && sizeof(fifo_t) == 8 + 4 * BUFFER_LEN,
              "the slots follow the indexes, one word each");

volatile fifo_t fifo;
volatile boolean Finish;
volatile uint32 fifo_refused;

void fifo_init(void) {
    fifo.head = 0;
    fifo.tail = 0;
    fifo.size = 0;
}

// The queue counts as full at BUFFER_LEN - 1 entries. An append to a full queue is refused and
// counted rather than stored: storing it would overwrite the oldest pending entry.
void fifo_enqueue(pf_t pf) {
    INT_DISABLE
    if (fifo.size >= BUFFER_LEN - 1) {
        fifo_refused = fifo_refused + 1;
    } else {
        fifo.buffer[fifo.tail] = pf;
        fifo.tail = fifo.tail + 1 == BUFFER_LEN ? 0 : fifo.tail + 1;
        fifo.size = fifo.size + 1;
    }
    INT_ENABLE
}

// The slot is read before size goes down, so a producer never reuses a slot still being read.
pf_t fifo_dequeue(void) {
    pf_t pf = fifo.buffer[fifo.head];
    fifo.head = fifo.head + 1 == BUFFER_LEN ? 0 : fifo.head + 1;
    INT_DISABLE
    fifo.size = fifo.size - 1;
    INT_ENABLE
    return pf;
}

boolean fifo_is_empty(void) { return fifo.size == 0; }

boolean fifo_is_full(void) { return fifo.size == BUFFER_LEN - 1; }

void dispatch_loop(void) {
    while (!Finish) {
        while (!fifo_is_empty()) {
            pf_t pf = fifo_dequeue();
            pf();
        }
    }
}
