// The game. At this stage of the build: the board is left as the monitor set it, and main idles.
#include "fifo.h"

int main(void) {
    fifo_init();
    for (;;) {
    }
}
