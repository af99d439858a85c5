/// @file
/// Opening and closing an interrupt source, the one pattern every interrupt-driven driver follows.
/// Open: the handler into the source's slot, a stale request cleared, the source and the global
/// bit unmasked. Close: the source masked, its dummy handler back in its slot.
///
/// A handler put in a slot by intsrc_open is a complete IRQ handler: an interrupt function
/// (`__attribute__((interrupt("IRQ")))`) or an assembly stub that clears its request in I_ISPC.
/// A plain C function (`void f(void)`) is attached with intsrc_attach instead: the BSP's one
/// dispatcher saves the registers the compiler leaves to the caller, calls the function and
/// clears the request. C takes `const intsrc_t *` where C++ takes `const intsrc_t &`.
#ifndef INTSRC_H
#define INTSRC_H

#include "common_types.h"
#include "s3c44b0x.h"

// An interrupt source (C and C++ lay it out alike).
#ifdef __cplusplus
struct intsrc_t {
    reg32 slot;
    uint32 bit;
    pf_t dummy;
    uint32 extint_pending;
};
static_assert(sizeof(intsrc_t) == 16, "intsrc_t: the layout C code shares");

// A shared line's EXTINTPND bits are cleared before its controller bit: while one of them is
// set, the controller's request comes straight back.
inline void intsrc_open(const intsrc_t &source, pf_t isr) {
    source.slot = reinterpret_cast<uint32>(isr);
    if (source.extint_pending != 0)
        EXTINTPND = source.extint_pending;
    I_ISPC = source.bit;
    INTMSK &= ~(BIT_GLOBAL | source.bit);
}

inline void intsrc_close(const intsrc_t &source) {
    INTMSK |= source.bit;
    source.slot = reinterpret_cast<uint32>(source.dummy);
}
#else
/// An interrupt source: `{&pISR_TIMER0, BIT_TIMER0, isr_TIMER0_dummy, 0}`.
typedef struct {
    volatile uint32 *slot;  ///< its handler slot (C++: the slot's reg32)
    uint32 bit;             ///< its bit in INTMSK and I_ISPC
    pf_t dummy;             ///< the dummy handler that holds the slot while no driver does
    uint32 extint_pending;  ///< for EINT4..7, which share one controller bit, their EXTINTPND bits; else 0
} intsrc_t;
_Static_assert(sizeof(intsrc_t) == 16, "intsrc_t: the layout C++ code shares");

/// Opens a source: the handler into its slot, a stale request cleared (a shared line's
/// EXTINTPND bits first), the source and the global bit unmasked. Does not block.
/// @param source the source (C++: a reference)
/// @param isr a complete IRQ handler (see above)
static inline void intsrc_open(const intsrc_t *source, pf_t isr) {
    *source->slot = (uint32)isr;
    if (source->extint_pending != 0)
        EXTINTPND = source->extint_pending;
    I_ISPC = source->bit;
    INTMSK &= ~(BIT_GLOBAL | source->bit);
}

/// Closes a source: masked, its dummy handler back in its slot. Does not block.
/// @param source the source (C++: a reference)
static inline void intsrc_close(const intsrc_t *source) {
    INTMSK |= source->bit;
    *source->slot = (uint32)source->dummy;
}
#endif

BSP_C_API_BEGIN

/// Attaches a plain function to a source and opens the source with intsrc_dispatch in its slot;
/// a handler attached before is replaced. Does not block. From then on each request of the
/// source calls `handler` in IRQ mode, with IRQs masked, and is cleared when it returns (for
/// EINT4..7, the source's EXTINTPND bits that were pending, then its I_ISPC bit).
/// @param source the source
/// @param handler the function, `void handler(void)`, ARM or Thumb code; it must not block
void intsrc_attach(const intsrc_t *source, pf_t handler);

/// Closes a source (masked, its dummy handler back in its slot) and forgets its handler. Does
/// not block.
/// @param source the source
void intsrc_detach(const intsrc_t *source);

/// The dispatcher: a complete IRQ handler for any source, for a slot or a driver's *_open. It
/// calls the handler attached to the source in service (I_ISPR), then clears the request; a
/// source with no handler attached has its request cleared and nothing else. Not called by
/// firmware: its address is what goes in a slot.
void intsrc_dispatch(void);

BSP_C_API_END

#endif
