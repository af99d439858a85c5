// Probes for the interrupt-source tests: a plain function as a handler, attached to timer 0
// through the BSP's dispatcher.
#include "intsrc.h"
#include "s3cev40.h"
#include "system.h"

volatile uint32 tb_plain_calls;
volatile uint32 tb_plain_in_service;  // I_ISPR as the handler saw it

namespace {

constexpr intsrc_t TIMER0_SOURCE = {pISR_TIMER0, BIT_TIMER0, isr_TIMER0_dummy, 0};

}  // namespace

// A plain function, as a C handler is: it changes every register the calling convention gives
// to the callee, which only the dispatcher can restore.
extern "C" void tb_plain_handler(void) {
    tb_plain_in_service = I_ISPR;
    tb_plain_calls = tb_plain_calls + 1;
    asm volatile("mov r0, #0\n\tmov r1, #0\n\tmov r2, #0\n\tmov r3, #0\n\tmov r12, #0" ::
                     : "r0", "r1", "r2", "r3", "r12");
}

void tb_intsrc_attach_timer0(void) { intsrc_attach(&TIMER0_SOURCE, tb_plain_handler); }

void tb_intsrc_detach_timer0(void) { intsrc_detach(&TIMER0_SOURCE); }
