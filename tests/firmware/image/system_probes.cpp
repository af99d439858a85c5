// Probes for the start-up, console and fatal-error tests.
#include "system.h"
#include "uart.h"

// Room for a 1000-byte line and guard bytes around what a read may write.
char tb_uart_line[1100];

// Whether the guard words of the last guarded read were found as they were written.
volatile uint32 tb_uart_guard_intact;

namespace {

constexpr uint32 GUARD = 0x5afe5afe;

// Runs `read` below a frame of guard words: a callee that wrote past its own buffer would
// reach them (or its own saved return address) first.
template <typename Read>
auto guarded(Read read) {
    volatile uint32 guard[8];
    for (auto &g : guard)
        g = GUARD;
    auto value = read();
    bool intact = true;
    for (auto &g : guard)
        intact = intact && g == GUARD;
    tb_uart_guard_intact = intact;
    return value;
}

}  // namespace

int32 tb_uart_getint_guarded(void) { return guarded(uart0_getint); }
uint32 tb_uart_gethex_guarded(void) { return guarded(uart0_gethex); }

// Entered in the mode main was entered in: marker words in its own frame, which has a frame
// pointer like a main built without optimisation, must come through sys_init's move of the
// stack. Returns their sum, read after sys_init.
__attribute__((optimize("no-omit-frame-pointer"))) uint32 tb_sys_recovery_probe(void) {
    volatile uint32 marks[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    sys_init();
    return marks[0] + marks[1] + marks[2] + marks[3];
}
