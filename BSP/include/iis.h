/// @file
/// Sample streaming to and from the codec over IIS, by DMA or by polling.
#ifndef IIS_H
#define IIS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// How the samples move: by bridge DMA channel 0, or by the CPU polling the FIFOs.
#define IIS_DMA 1
#define IIS_POLLING 2
/// @}

/// Powers the interface, puts its pins on it and sets it up as the codec's master, 16-bit
/// stereo in IIS format at 256 fs; with IIS_DMA it also opens BDMA0's interrupt, which stops
/// a one-shot sound at its end. Does not block.
/// @param mode IIS_DMA or IIS_POLLING; any other value sets nothing up, and iis_play and
///             iis_rec then do nothing
void iis_init(uint8 mode);
/// Sends one stereo sample (polling mode); blocks until the transmit FIFO has room for it.
/// @param ch0 the left channel's sample
/// @param ch1 the right channel's sample
void iis_putSample(int16 ch0, int16 ch1);
/// Receives one stereo sample (polling mode); blocks until the receive FIFO holds one.
/// @param ch0 where the left channel's sample goes
/// @param ch1 where the right channel's sample goes
void iis_getSample(int16 *ch0, int16 *ch1);
/// Plays `length` bytes of samples, left first. With DMA it waits for a stopped interface (a
/// sound still playing is waited out; one that loops never stops), starts the sound and
/// returns; polling, it returns once every whole pair is sent.
/// @param buffer the samples, which must stay in place while DMA plays them
/// @param length their size in bytes (DMA takes its low 20 bits)
/// @param loop non-zero: DMA starts again from the buffer's start at its end, for ever
void iis_play(int16 *buffer, uint32 length, uint8 loop);
/// Records `length` bytes of samples into `buffer`, as iis_play plays them: with DMA it
/// returns once recording has started, polling once every whole pair is stored.
/// @param buffer where the samples go
/// @param length its size in bytes
void iis_rec(int16 *buffer, uint32 length);
/// Stops the interface where it is. Does not block.
void iis_pause(void);
/// Starts the interface again after iis_pause. Does not block.
void iis_continue(void);
/// Whether the interface runs. Does not block.
/// @return ON while a sound plays or the interface runs, OFF once it has stopped
uint8 iis_status(void);
/// Plays the samples of the first "data" chunk of a WAV image, as iis_play does; plays nothing
/// when no "data" tag starts within the image's first 4096 bytes.
/// @param wav the WAV image
/// @param loop non-zero to loop the sound
void iis_playWawFile(int16 *wav, uint8 loop);

BSP_C_API_END

#endif
