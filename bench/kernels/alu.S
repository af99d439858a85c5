/* Data processing only: arithmetic, logic, moves with immediate and register shifts, a compare
   and a conditional move, 12 instructions a pass. */
        .syntax unified
        .arm
        .text

        .global kernel
kernel:
        mov     r1, #1
        mov     r2, #3
        mov     r3, #5
1:      add     r1, r1, r2
        eor     r2, r2, r1, lsl #3
        orr     r3, r3, r1
        sub     r4, r3, r2, lsr #2
        and     r5, r1, r4
        bic     r6, r5, r2
        mov     r7, r2, ror r1
        rsb     r8, r7, r1, asr #1
        cmp     r8, r3
        movhi   r3, r8
        subs    r0, r0, #1
        bne     1b
        bx      lr
