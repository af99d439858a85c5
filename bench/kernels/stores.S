/* Word stores to a small RAM buffer: 8 STRs in a 10-instruction pass. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        ldr     r1, =buffer
1:      str     r0, [r1]
        str     r0, [r1, #4]
        str     r0, [r1, #8]
        str     r0, [r1, #12]
        str     r0, [r1, #16]
        str     r0, [r1, #20]
        str     r0, [r1, #24]
        str     r0, [r1, #28]
        subs    r0, r0, #1
        bne     1b
        bx      lr
        .ltorg

        .bss
        .balign 32
buffer: .space  32
