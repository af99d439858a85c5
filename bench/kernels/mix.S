/* Loads, stores and data processing interleaved as compiled code has them: words, bytes and
   halfwords, offsets and a post-indexed walk, 12 instructions a pass. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        ldr     r1, =buffer
        mov     r4, #0
        mov     r6, #0
1:      ldr     r2, [r1]
        add     r2, r2, r0
        str     r2, [r1, #4]
        ldrb    r3, [r1, #5]
        eor     r4, r4, r3, lsl #2
        strb    r4, [r1, #8]
        ldrh    r5, [r1, #2]
        orr     r5, r5, r4
        strh    r5, [r1, #10]
        add     r6, r6, r5, lsr #1
        subs    r0, r0, #1
        bne     1b
        bx      lr
        .ltorg

        .bss
        .balign 32
buffer: .space  16
