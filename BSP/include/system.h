// System start-up and services: the fixed configuration of the board, the processor modes, the
// interrupt masking pair, a bump allocator, an idle wait, and the exception dummies.
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"

// Processor modes: the low five bits of the program status register.
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1b
#define SYSMODE 0x1f
#define MODEMASK 0x1f

#define CPSR_IRQ_DISABLED (1u << 7)
#define CPSR_FIQ_DISABLED (1u << 6)
#define CPSR_THUMB (1u << 5)

BSP_C_API_BEGIN

extern uint32 mclk;  // processor clock, Hz

void sys_init(void);
void *getmem(uint32 nbytes);
void sleep(void);

// ---- Masking IRQ and FIQ ----------------------------------------------------------------------
// The status word is kept in a local of the caller, never pushed by hand: a push from inline
// assembly moves the stack pointer under the compiler's feet, and locals it addresses relative
// to the stack pointer would be read from the wrong place. Both need ARM state: from Thumb code
// call a function of your own, built for ARM, that uses them.

// Masks IRQ and FIQ; returns the status word found on entry.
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

// Writes back the control byte of a status word returned by irqfiq_mask.
static inline void irqfiq_restore(uint32 saved) {
    __asm__ __volatile__("msr cpsr_c, %0" : : "r"(saved) : "memory");
}

// ---- Exception dummies: installed in every handler slot, each reports itself and stops ---------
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
