/* Word loads from a small RAM buffer: 8 LDRs in a 10-instruction pass. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        ldr     r1, =buffer
1:      ldr     r2, [r1]
        ldr     r3, [r1, #4]
        ldr     r4, [r1, #8]
        ldr     r5, [r1, #12]
        ldr     r6, [r1, #16]
        ldr     r7, [r1, #20]
        ldr     r8, [r1, #24]
        ldr     r9, [r1, #28]
        subs    r0, r0, #1
        bne     1b
        bx      lr
        .ltorg

        .bss
        .balign 32
buffer: .space  32
