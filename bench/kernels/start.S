/* The harness of every kernel: runs `kernel` for the pass count the host left in `iterations`,
   then ends the run through semihosting (SYS_EXIT, reason ADP_Stopped_ApplicationExit), the way
   both the board and QEMU give the host an exit status. */
        .syntax unified
        .arm
        .text

        .global _start
_start:
        ldr     r0, =iterations
        ldr     r0, [r0]
        bl      kernel
        mov     r0, #0x18               /* SYS_EXIT */
        ldr     r1, =0x20026            /* ADP_Stopped_ApplicationExit */
        swi     0x123456
1:      b       1b
        .ltorg
