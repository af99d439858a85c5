// Probes for the board core: exception entry conventions and a CPU-bound loop.
#include "common_types.h"

extern "C" {
// What the last probe exception handler saw on entry.
volatile uint32 tb_exc_lr, tb_exc_spsr, tb_exc_cpsr, tb_exc_count;

void tb_swi(void);
void tb_undefined(void);
void tb_load_unmapped(void);
void tb_exception_return_lr(void);
void tb_exception_return_lr_minus_4(void);
}

// Handlers that record LR, SPSR and CPSR and return past the instruction that trapped.
asm(R"(
        .text
        .arm
        .macro record
        stmfd   sp!, {r0, r1}
        ldr     r0, =tb_exc_lr
        str     lr, [r0]
        mrs     r1, spsr
        ldr     r0, =tb_exc_spsr
        str     r1, [r0]
        mrs     r1, cpsr
        ldr     r0, =tb_exc_cpsr
        str     r1, [r0]
        ldr     r0, =tb_exc_count
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        ldmfd   sp!, {r0, r1}
        .endm

        .global tb_exception_return_lr
tb_exception_return_lr:
        record
        movs    pc, lr

        .global tb_exception_return_lr_minus_4
tb_exception_return_lr_minus_4:
        record
        subs    pc, lr, #4

        .global tb_swi
tb_swi:
        swi     0x123
        bx      lr

        .global tb_undefined
tb_undefined:
        .word   0xe7f000f0
        bx      lr

        .global tb_load_unmapped
tb_load_unmapped:
        mov     r0, #0x20000000
        ldr     r0, [r0]
        bx      lr
        .ltorg
)");
