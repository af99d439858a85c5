/* A 256-byte fill a pass, 32 bytes at a time with STM, as a block fill loop does it. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        ldr     r1, =buffer
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
1:      mov     r3, #8
2:      stmia   r1!, {r4-r11}
        subs    r3, r3, #1
        bne     2b
        sub     r1, r1, #256
        subs    r0, r0, #1
        bne     1b
        bx      lr
        .ltorg

        .bss
        .balign 32
buffer: .space  256
