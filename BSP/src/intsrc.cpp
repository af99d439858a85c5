// Plain functions as interrupt handlers: one table of attached handlers, by INTMSK bit, and one
// dispatcher that every attached source's slot holds.
#include "intsrc.h"

namespace {

constexpr uint32 SOURCES = 26;  // INTMSK bits 0..25; bit 26 is the global mask

struct attached_t {
    pf_t handler;
    uint32 extint_pending;  // the source's EXTINTPND bits, cleared after its handler
};

// Zero-initialised by the loader: no source has a handler until one is attached.
attached_t attached[SOURCES];

// The INTMSK bit number of a one-bit mask; SOURCES for none. ARMv4T has no count of zeros.
uint32 bit_number(uint32 mask) {
    uint32 n = 0;
    while (n < SOURCES && (mask & (1u << n)) == 0)
        ++n;
    return n;
}

}  // namespace

void intsrc_attach(const intsrc_t *source, pf_t handler) {
    attached[bit_number(source->bit)] = {handler, source->extint_pending};
    intsrc_open(*source, intsrc_dispatch);
}

void intsrc_detach(const intsrc_t *source) {
    intsrc_close(*source);
    attached[bit_number(source->bit)] = {nullptr, 0};
}

// The compiler saves what a plain function may change (r0-r3, r12, lr) and returns from the
// exception; the handler saves the rest itself. A shared line's EXTINTPND bits pending at entry
// are cleared after the handler, so a request arriving during it is kept.
__attribute__((interrupt("IRQ"))) void intsrc_dispatch(void) {
    const uint32 in_service = I_ISPR;
    const uint32 n = bit_number(in_service);
    if (n < SOURCES) {
        const attached_t entry = attached[n];
        const uint32 extint = EXTINTPND & entry.extint_pending;
        if (entry.handler != nullptr)
            entry.handler();
        if (extint != 0)
            EXTINTPND = extint;
    }
    I_ISPC = in_service;
}
