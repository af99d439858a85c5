/* Exception handlers that must see the processor's own registers at entry: the 32 dummies,
   which take the link register before anything can change it, and sys_recovery, which moves
   the live stack onto the SVC stack. */

        .arm
        .syntax unified

        .equ    FIQMODE, 0x11
        .equ    IRQMODE, 0x12
        .equ    SVCMODE, 0x13
        .equ    ABTMODE, 0x17
        .equ    UNDMODE, 0x1b
        .equ    MODEMASK, 0x1f
        .equ    SVCSTACK, 0x0c7ff100

/* isr_<name>_dummy: fatalerror(code, "ejecutando isr_<name>_dummy", lr - back). The address
   goes to r2 first, while lr still holds what the exception put there. */
        .macro  dummy name, code, back
        .section .rodata.isr_\name\()_dummy, "a"
msg_\name:
        .asciz  "ejecutando isr_\name\()_dummy"
        .text
        .align  2
        .global isr_\name\()_dummy
        .type   isr_\name\()_dummy, %function
isr_\name\()_dummy:
        sub     r2, lr, #\back
        mov     r0, #\code
        ldr     r1, =msg_\name
        bl      fatalerror
        .size   isr_\name\()_dummy, . - isr_\name\()_dummy
        .endm

        /* SWI and undefined instruction: lr is the next instruction. Data abort: lr - 8 is the
           access that aborted. Every other: lr - 4, the instruction that was to run. */
        dummy   SWI, 0x0, 0
        dummy   UNDEF, 0x1, 0
        dummy   IRQ, 0x2, 4
        dummy   FIQ, 0x3, 4
        dummy   PABORT, 0x4, 4
        dummy   DABORT, 0x5, 8
        dummy   ADC, 0xb, 4
        dummy   RTC, 0xa, 4
        dummy   UTXD1, 0xc, 4
        dummy   UTXD0, 0x9, 4
        dummy   SIO, 0xf, 4
        dummy   IIC, 0xc, 4
        dummy   URXD1, 0xc, 4
        dummy   URXD0, 0x8, 4
        dummy   TIMER5, 0xe, 4
        dummy   TIMER4, 0xe, 4
        dummy   TIMER3, 0xe, 4
        dummy   TIMER2, 0xe, 4
        dummy   TIMER1, 0xe, 4
        dummy   TIMER0, 0xe, 4
        dummy   UERR01, 0xc, 4
        dummy   WDT, 0xe, 4
        dummy   BDMA1, 0xd, 4
        dummy   BDMA0, 0xd, 4
        dummy   ZDMA1, 0xd, 4
        dummy   ZDMA0, 0xd, 4
        dummy   TICK, 0xa, 4
        dummy   PB, 0x6, 4
        dummy   ETHERNET, 0xf, 4
        dummy   TS, 0xb, 4
        dummy   KEYPAD, 0x7, 4
        dummy   USB, 0xf, 4

        .ltorg

/* sys_recovery: called by sys_init when the monitor entered main in a mode other than SVC. It
   leaves that mode's stack empty, copies the live stack to the same distances below SVCSTACK
   and carries on there in SVC mode. User and system mode have no stack of their own to leave
   and stop here for good, silently: the console is not set up yet.
   Frames follow GCC's ARM layout: fp points at the saved lr, the caller's fp is the word below.
   Such a link is the only pointer into the stack a frame holds (the stack pointer is not saved,
   it is rebuilt from fp or by the pops), so the two links of this routine's frame and of
   sys_init's (built with a frame pointer for this) are lowered in the copy, each only when it
   does point into the moved words: main's own frame is copied unchanged. */
        .text
        .align  2
        .global sys_recovery
        .type   sys_recovery, %function
sys_recovery:
        push    {fp, lr}
        add     fp, sp, #4

        /* r3: the distance from this mode's stack top to SVCSTACK. */
        mrs     r0, cpsr
        and     r0, r0, #MODEMASK
        mov     r3, #0
        cmp     r0, #FIQMODE
        moveq   r3, #0x400
        cmp     r0, #IRQMODE
        moveq   r3, #0x300
        cmp     r0, #ABTMODE
        moveq   r3, #0x200
        cmp     r0, #UNDMODE
        moveq   r3, #0x100
        cmp     r3, #0
        bne     1f
stop_silently:
        b       stop_silently

1:      ldr     r2, =SVCSTACK
        add     r2, r2, r3              /* r2: this mode's stack top, its distance above SVCSTACK */
        mov     r0, sp                  /* r0, r1: the recorded stack and frame pointers */
        mov     r1, fp
        mov     sp, r2                  /* this mode's stack left empty */

        /* Every word from the top down to the recorded stack pointer, to r3 bytes lower. */
        mov     ip, r2
2:      cmp     ip, r0
        bls     3f
        ldr     lr, [ip, #-4]!
        str     lr, [ip, -r3]
        b       2b

        /* The caller link of this frame (to sys_init's), then the one of sys_init's frame. */
3:      sub     ip, r1, r3
        ldr     lr, [ip, #-4]
        cmp     lr, r0
        blo     4f
        cmp     lr, r2
        bhs     4f
        sub     lr, lr, r3
        str     lr, [ip, #-4]
        ldr     ip, [lr, #-4]
        cmp     ip, r0
        blo     4f
        cmp     ip, r2
        bhs     4f
        sub     ip, ip, r3
        str     ip, [lr, #-4]

        /* SVC mode, on the copy: the pop returns into sys_init with its frame pointer lowered.
           Only r0-r7 are common to every mode, so r8-r10 (FIQ mode banks them, and the
           callers' values live in them) cross over in r1-r3; sp, fp and lr are SVC's own. */
4:      sub     r0, r0, r3              /* the recorded stack pointer less the distance */
        mov     r1, r8
        mov     r2, r9
        mov     r3, r10
        mrs     ip, cpsr
        bic     ip, ip, #MODEMASK
        orr     ip, ip, #SVCMODE
        msr     cpsr_c, ip
        mov     r8, r1
        mov     r9, r2
        mov     r10, r3
        mov     sp, r0
        add     fp, sp, #4              /* the recorded frame pointer less the distance */
        pop     {fp, pc}
        .size   sys_recovery, . - sys_recovery

        .ltorg
