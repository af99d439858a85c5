// Opening and closing an interrupt source, the one pattern every interrupt-driven driver follows.
// Open: the handler into the source's slot, a stale request cleared, the source and the global
// bit unmasked. Close: the source masked, its dummy handler back in its slot.
#ifndef INTSRC_H
#define INTSRC_H

#include "common_types.h"
#include "s3c44b0x.h"

// An interrupt source: its handler slot, its bit in INTMSK and I_ISPC, the dummy handler that
// holds the slot while no driver does and, for the lines EINT4..7 that share one controller bit,
// their bits in EXTINTPND (0 for every other source).
struct intsrc_t {
    reg32 slot;
    uint32 bit;
    pf_t dummy;
    uint32 extint_pending;
};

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

#endif
