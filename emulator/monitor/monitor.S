/* ROM monitor of the emulated board. It stands in for the board's own monitor: it sets the mode
   stacks, brings up the console, fills every handler slot in RAM with a reporter, and enters
   the loaded image at its entry point in the mode the emulator asks for. Every exception and,
   in vectored mode, every interrupt source has its own vector here that jumps through its slot. */
#include "monitor_layout.h"

        .arm
        .text
        .global _start

/* Jump through a handler slot, leaving every register and the mode's link register as the
   exception found them: the target goes where the frame's second word is, then a pop loads r0
   and pc together. */
        .macro via slot
        sub     sp, sp, #4
        stmfd   sp!, {r0}
        ldr     r0, =\slot
        ldr     r0, [r0]
        str     r0, [sp, #4]
        ldmfd   sp!, {r0, pc}
        .endm

#define SLOT(n) (MON_SLOTS + 4 * (n))
#define SOURCE_SLOT(bit) (MON_SLOTS + 0x20 + 4 * (bit))

_start:
        b       reset                   /* 0x00 */
        b       via_undef               /* 0x04 */
        b       via_swi                 /* 0x08 */
        b       via_pabort              /* 0x0c */
        b       via_dabort              /* 0x10 */
        b       .                       /* 0x14 reserved */
        b       via_irq                 /* 0x18 non-vectored IRQ */
        b       via_fiq                 /* 0x1c */

/* Vectored interrupt entries: the interrupt controller sends each source to its own address. */
        .macro vector bit
        b       source_\bit
        .endm
        .macro unused_vector
        b       .
        .endm

        .org    0x20
        vector 25                       /* EINT0 */
        vector 24                       /* EINT1 */
        vector 23                       /* EINT2 */
        vector 22                       /* EINT3 */
        vector 21                       /* EINT4..7 */
        vector 20                       /* TICK */
        unused_vector
        unused_vector
        vector 19                       /* ZDMA0 */
        vector 18                       /* ZDMA1 */
        vector 17                       /* BDMA0 */
        vector 16                       /* BDMA1 */
        vector 15                       /* WDT */
        vector 14                       /* UERR0/1 */
        unused_vector
        unused_vector
        vector 13                       /* TIMER0 */
        vector 12                       /* TIMER1 */
        vector 11                       /* TIMER2 */
        vector 10                       /* TIMER3 */
        vector 9                        /* TIMER4 */
        vector 8                        /* TIMER5 */
        unused_vector
        unused_vector
        vector 7                        /* URXD0 */
        vector 6                        /* URXD1 */
        vector 5                        /* IIC */
        vector 4                        /* SIO */
        vector 3                        /* UTXD0 */
        vector 2                        /* UTXD1 */
        unused_vector
        unused_vector
        .org    0xa0
        vector 1                        /* RTC */
        .org    0xc0
        vector 0                        /* ADC */

/* Parameter block and parking places, at fixed addresses the emulator knows. */
        .org    MON_ENTRY_ADDRESS
entry_address:
        .word   0x0c100000
entry_psr:
        .word   0xd3                    /* SVC, IRQ and FIQ masked */
call_return:
        b       call_return
halt:
        b       halt
main_returned:
        b       main_returned

via_undef:      via SLOT(1)
via_swi:        via SLOT(2)
via_pabort:     via SLOT(3)
via_dabort:     via SLOT(4)
via_irq:        via SLOT(6)
via_fiq:        via SLOT(7)

        .irp bit, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
source_\bit:    via SOURCE_SLOT(\bit)
        .endr

        .ltorg

reset:
        /* The watchdog runs from power-on: stop it, as the board's monitor does. */
        ldr     r0, =0x01d30000
        mov     r1, #0
        str     r1, [r0]                /* WTCON */

        /* Mode stacks, each at its top; IRQ and FIQ stay masked throughout. */
        msr     cpsr_c, #0xdb           /* UND */
        ldr     sp, =0x0c7ff200
        msr     cpsr_c, #0xd7           /* ABT */
        ldr     sp, =0x0c7ff300
        msr     cpsr_c, #0xd2           /* IRQ */
        ldr     sp, =0x0c7ff400
        msr     cpsr_c, #0xd1           /* FIQ */
        ldr     sp, =0x0c7ff500
        msr     cpsr_c, #0xdf           /* SYS, sharing the user stack */
        ldr     sp, =0x0c7ff000
        msr     cpsr_c, #0xd3           /* SVC */
        ldr     sp, =0x0c7ff100

        /* The processor clock: the PLL at the input clock's 8 MHz, the clock the image expects
           until it sets its own. */
        ldr     r0, =0x01d80000
        ldr     r1, =0x8022             /* MDIV 8, PDIV 2, SDIV 2: 16 x 8 MHz / (4 x 4) */
        str     r1, [r0]                /* PLLCON */

        /* Console: UART0, 8 data bits, no parity, 1 stop bit, polled, FIFOs on. */
        ldr     r0, =0x01d00000
        mov     r1, #0x3
        str     r1, [r0, #0x00]         /* ULCON0 */
        mov     r1, #0x5
        str     r1, [r0, #0x04]         /* UCON0 */
        mov     r1, #0x1
        str     r1, [r0, #0x08]         /* UFCON0 */
        mov     r1, #3
        str     r1, [r0, #0x28]         /* UBRDIV0: 115200 baud at 8 MHz */

        /* Every slot gets its own reporter. */
        ldr     r0, =MON_SLOTS
        ldr     r1, =reporters
        mov     r2, #0
1:      str     r1, [r0], #4
        add     r1, r1, #8
        add     r2, r2, #1
        cmp     r2, #MON_SLOT_COUNT
        blt     1b

        /* Enter the image in the requested mode, on that mode's stack, and in the state its
           entry point names: bit 0 set (a Thumb main) enters Thumb state. */
        ldr     r0, =MON_ENTRY_ADDRESS
        ldr     r1, [r0]
        ldr     r2, [r0, #4]
        msr     cpsr_c, r2
        ldr     lr, =MON_MAIN_RETURNED
        bx      r1

/* Reporter i: "monitor: unexpected exception NAME" on the console, then park. */
reporters:
        .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
        mov     r4, #\n
        b       report
        .endr

report:
        adr     r0, banner
        bl      puts
        adr     r1, names
        ldr     r0, [r1, r4, lsl #2]
        bl      puts
        mov     r0, #'\n'
        bl      putc
        b       halt

/* Send the NUL-terminated string at r0. Clobbers r0-r3. */
puts:
        mov     r3, lr
        mov     r2, r0
2:      ldrb    r0, [r2], #1
        cmp     r0, #0
        moveq   pc, r3
        bl      putc
        b       2b

/* Send the byte in r0 once the transmit FIFO has room. Clobbers r1. */
putc:
        ldr     r1, =0x01d00000
3:      ldr     r12, [r1, #0x18]        /* UFSTAT0 */
        tst     r12, #0x200             /* transmit FIFO full */
        bne     3b
        strb    r0, [r1, #0x20]         /* UTXH0 */
        mov     pc, lr

        .ltorg

banner: .asciz  "\nmonitor: unexpected exception "
        .align  2
names:
        .word   n_reset, n_undef, n_swi, n_pabort, n_dabort, n_reserved, n_irq, n_fiq
        .word   n_adc, n_rtc, n_utxd1, n_utxd0, n_sio, n_iic, n_urxd1, n_urxd0
        .word   n_timer5, n_timer4, n_timer3, n_timer2, n_timer1, n_timer0
        .word   n_uerr01, n_wdt, n_bdma1, n_bdma0, n_zdma1, n_zdma0, n_tick
        .word   n_pb, n_ethernet, n_ts, n_keypad, n_usb
n_reset:    .asciz "RESET"
n_undef:    .asciz "UNDEF"
n_swi:      .asciz "SWI"
n_pabort:   .asciz "PABORT"
n_dabort:   .asciz "DABORT"
n_reserved: .asciz "RESERVED"
n_irq:      .asciz "IRQ"
n_fiq:      .asciz "FIQ"
n_adc:      .asciz "ADC"
n_rtc:      .asciz "RTC"
n_utxd1:    .asciz "UTXD1"
n_utxd0:    .asciz "UTXD0"
n_sio:      .asciz "SIO"
n_iic:      .asciz "IIC"
n_urxd1:    .asciz "URXD1"
n_urxd0:    .asciz "URXD0"
n_timer5:   .asciz "TIMER5"
n_timer4:   .asciz "TIMER4"
n_timer3:   .asciz "TIMER3"
n_timer2:   .asciz "TIMER2"
n_timer1:   .asciz "TIMER1"
n_timer0:   .asciz "TIMER0"
n_uerr01:   .asciz "UERR01"
n_wdt:      .asciz "WDT"
n_bdma1:    .asciz "BDMA1"
n_bdma0:    .asciz "BDMA0"
n_zdma1:    .asciz "ZDMA1"
n_zdma0:    .asciz "ZDMA0"
n_tick:     .asciz "TICK"
n_pb:       .asciz "PB"
n_ethernet: .asciz "ETHERNET"
n_ts:       .asciz "TS"
n_keypad:   .asciz "KEYPAD"
n_usb:      .asciz "USB"
