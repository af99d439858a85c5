// Bridge DMA channel 0: clocked and cleared by bdma0_init, its end-of-transfer interrupt opened
// and closed after the board's usual pattern.
#include "dma.h"

#include "intsrc.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

constexpr intsrc_t BDMA0_SOURCE = {pISR_BDMA0, BIT_BDMA0, isr_BDMA0_dummy, 0};

}  // namespace

void bdma0_init(void) {
    power_on(BDMA);
    BDCON0 = 0;
    BDISRC0 = 0;
    BDIDES0 = 0;
    BDICNT0 = 0;
}

void bdma0_open(void (*isr)(void)) { intsrc_open(BDMA0_SOURCE, isr); }

void bdma0_close(void) { intsrc_close(BDMA0_SOURCE); }
