// Bridge DMA channel 0.
#ifndef DMA_H
#define DMA_H

#include "common_types.h"

// Declares the channel's set-up and the opening and closing of its interrupt.
BSP_C_API_BEGIN

void bdma0_init(void);
void bdma0_open(void (*isr)(void));
void bdma0_close(void);

BSP_C_API_END

#endif
