/* A 256-byte copy a pass, 32 bytes at a time with LDM/STM, as a block copy loop does it. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        ldr     r1, =source
        ldr     r2, =destination
1:      mov     r3, #8
2:      ldmia   r1!, {r4-r11}
        stmia   r2!, {r4-r11}
        subs    r3, r3, #1
        bne     2b
        sub     r1, r1, #256
        sub     r2, r2, #256
        subs    r0, r0, #1
        bne     1b
        bx      lr
        .ltorg

        .bss
        .balign 32
source:      .space  256
destination: .space  256
