/// @file
/// Bridge DMA channel 0.
#ifndef DMA_H
#define DMA_H

#include "common_types.h"

// Declares the channel's set-up and the opening and closing of its interrupt.
BSP_C_API_BEGIN

/// Powers bridge DMA channel 0 and clears its control, source, destination and count. Does not
/// block.
void bdma0_init(void);
/// Opens channel 0's end-of-transfer interrupt. Does not block.
/// @param isr a complete IRQ handler that clears BIT_BDMA0 in I_ISPC (see intsrc.h), or
///            intsrc_dispatch with a plain function attached
void bdma0_open(void (*isr)(void));
/// Closes channel 0's interrupt: masked, its dummy handler back in its slot. Does not block.
void bdma0_close(void);

BSP_C_API_END

#endif
