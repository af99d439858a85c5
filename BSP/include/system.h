/// @file
/// System start-up and services: the fixed configuration of the board, the processor modes, the
/// interrupt masking pair, a bump allocator, an idle wait, and the exception dummies.
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"

/// @{
/// A processor mode: the low five bits of the program status register.
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1b
#define SYSMODE 0x1f
#define MODEMASK 0x1f
/// @}

/// @{
/// A bit of the program status register: IRQ masked, FIQ masked, Thumb state.
#define CPSR_IRQ_DISABLED (1u << 7)
#define CPSR_FIQ_DISABLED (1u << 6)
#define CPSR_THUMB (1u << 5)
/// @}

BSP_C_API_BEGIN

/// The processor clock, Hz: the input clock until sys_init, 64 MHz after it.
extern uint32 mclk;

/// Brings the board up: watchdog off, every interrupt masked, SVC mode (moving the live stack
/// when entered in another mode), 64 MHz, every device clocked, the dummy handlers in every
/// slot, vectored IRQs on at the controller and the core (FIQ off), the ports, the display off,
/// the console on UART0 and the banner on it. Blocks while the banner goes out.
void sys_init(void);
/// Takes memory from the space after the image; nothing is given back. Does not block.
/// @param nbytes the size wanted, in bytes
/// @return the block's start, word-aligned; no error, no check against the end of RAM
void *getmem(uint32 nbytes);
/// Stops the core's clock (IDLE) until an interrupt; blocks until one arrives.
void sleep(void);

// ---- Masking IRQ and FIQ ----------------------------------------------------------------------
// The status word is kept in a local of the caller, never pushed by hand: a push from inline
// assembly moves the stack pointer under the compiler's feet, and locals it addresses relative
// to the stack pointer would be read from the wrong place. Both need ARM state: from Thumb code
// call a function of your own, built for ARM, that uses them.

/// Masks IRQ and FIQ. Does not block.
/// @return the status word found on entry, for irqfiq_restore
static inline uint32 irqfiq_mask(void) {
    uint32 saved, masked;
    __asm__ __volatile__("mrs %0, cpsr\n\t"
                         "orr %1, %0, #0xc0\n\t"
                         "msr cpsr_c, %1"
                         : "=&r"(saved), "=r"(masked)
                         :
                         : "memory");
    return saved;
}

/// Writes back the control byte (mode, IRQ and FIQ masks) of a status word. Does not block.
/// @param saved what irqfiq_mask returned
static inline void irqfiq_restore(uint32 saved) {
    __asm__ __volatile__("msr cpsr_c, %0" : : "r"(saved) : "memory");
}

// ---- Exception dummies: installed in every handler slot, each reports itself and stops ---------
/// @{
/// The dummy handler of one slot: reports on the console that it ran and where from, then
/// blinks a code on the display and the LEDs for ever (the fatal-error path). Never returns.
void isr_SWI_dummy(void);
void isr_UNDEF_dummy(void);
void isr_IRQ_dummy(void);
void isr_FIQ_dummy(void);
void isr_PABORT_dummy(void);
void isr_DABORT_dummy(void);
void isr_ADC_dummy(void);
void isr_RTC_dummy(void);
void isr_UTXD1_dummy(void);
void isr_UTXD0_dummy(void);
void isr_SIO_dummy(void);
void isr_IIC_dummy(void);
void isr_URXD1_dummy(void);
void isr_URXD0_dummy(void);
void isr_TIMER5_dummy(void);
void isr_TIMER4_dummy(void);
void isr_TIMER3_dummy(void);
void isr_TIMER2_dummy(void);
void isr_TIMER1_dummy(void);
void isr_TIMER0_dummy(void);
void isr_UERR01_dummy(void);
void isr_WDT_dummy(void);
void isr_BDMA1_dummy(void);
void isr_BDMA0_dummy(void);
void isr_ZDMA1_dummy(void);
void isr_ZDMA0_dummy(void);
void isr_TICK_dummy(void);
void isr_PB_dummy(void);
void isr_ETHERNET_dummy(void);
void isr_TS_dummy(void);
void isr_KEYPAD_dummy(void);
void isr_USB_dummy(void);
/// @}

BSP_C_API_END

#ifdef __cplusplus
// Masks IRQ and FIQ for its lifetime and then restores exactly the state found on entry, so
// scopes nest and one used inside an interrupt handler leaves IRQ masked.
class IrqFiqMask {
public:
    IrqFiqMask() : saved_(irqfiq_mask()) {}
    ~IrqFiqMask() { irqfiq_restore(saved_); }
    IrqFiqMask(const IrqFiqMask &) = delete;
    IrqFiqMask &operator=(const IrqFiqMask &) = delete;

private:
    uint32 saved_;
};

// INT_DISABLE ... INT_ENABLE bracket a masked region; they must pair within one block, which the
// compiler checks (an unpaired one does not compile). C++ only: C code uses the pair above.
#define INT_DISABLE { const IrqFiqMask int_disable_scope_;
#define INT_ENABLE }
#endif

#endif
