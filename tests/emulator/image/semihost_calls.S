/* The semihosting call from ARM state and from Thumb state: r0 the operation, r1 its argument,
   the result back in r0. */
        .syntax unified
        .text
        .arm

        .global semihost_arm
        .type   semihost_arm, %function
semihost_arm:
        swi     0x123456
        bx      lr

        .global semihost_thumb
        .type   semihost_thumb, %function
semihost_thumb:
        adr     r12, 1f + 1
        bx      r12
        .thumb
1:      swi     0xab
        bx      lr
