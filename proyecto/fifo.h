// The game's event queue: handlers appended by the tick interrupt and by other handlers, taken
// out in order and run one after another by the dispatch loop in main.
#ifndef FIFO_H
#define FIFO_H

#include "common_types.h"

#define BUFFER_LEN 512

typedef struct fifo {
    uint16 head;  // slot of the oldest pending entry
    uint16 tail;  // slot the next entry goes to
    uint16 size;  // entries appended and not yet taken out
    pf_t buffer[BUFFER_LEN];
} fifo_t;

extern volatile fifo_t fifo;
extern volatile boolean Finish;      // set by a handler when the game is won or lost
extern volatile uint32 fifo_refused; // appends refused because the queue was full

void fifo_init(void);
void fifo_enqueue(pf_t pf);
pf_t fifo_dequeue(void);
boolean fifo_is_empty(void);
boolean fifo_is_full(void);

// Runs queued handlers in order until a handler has set Finish and the queue is found empty.
void dispatch_loop(void);

#endif
