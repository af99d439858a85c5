// Sample streaming to and from the codec over IIS, by DMA or by polling.
#ifndef IIS_H
#define IIS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define IIS_DMA 1
#define IIS_POLLING 2

void iis_init(uint8 mode);
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);
void iis_play(int16 *buffer, uint32 length, uint8 loop);
void iis_rec(int16 *buffer, uint32 length);
void iis_pause(void);
void iis_continue(void);
uint8 iis_status(void);
// Plays the samples of the first "data" chunk of a WAV image; plays nothing when no "data" tag
// starts within the image's first 4096 bytes.
void iis_playWawFile(int16 *wav, uint8 loop);

BSP_C_API_END

#endif
