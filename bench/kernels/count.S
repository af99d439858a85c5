/* The shortest busy loop: a count down to zero, 2 instructions a pass. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
1:      subs    r0, r0, #1
        bne     1b
        bx      lr
