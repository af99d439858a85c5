/// @file
/// The UDA1341TS audio codec, controlled over L3: reset and format, converter power, volume, mute.
#ifndef UDA1341TS_H
#define UDA1341TS_H

#include "common_types.h"

BSP_C_API_BEGIN

/// @{
/// A converter of the codec: the DAC (playing) or the ADC (recording).
#define UDA_DAC 1
#define UDA_ADC 2
/// @}
/// @{
/// A volume: 0 the faintest, 0x3f the loudest.
#define VOL_MIN 0
#define VOL_MED 0x20
#define VOL_MAX 0x3f
/// @}
/// @{
/// The argument of uda1341ts_mute.
#define MUTE_ON 1
#define MUTE_OFF 0
/// @}

/// Resets the codec into IIS format at 256 fs, the mixer on input 1, full volume and both
/// converters on. Sends its bytes over L3 with IRQ and FIQ masked; does not block otherwise.
void uda1341ts_init(void);
/// Mutes or unmutes the output. Masks IRQ and FIQ while it sends; does not block otherwise.
/// @param on non-zero (MUTE_ON) mutes, 0 (MUTE_OFF) unmutes
void uda1341ts_mute(uint8 on);
/// Powers converters on. Masks IRQ and FIQ while it sends; does not block otherwise.
/// @param converter UDA_DAC, UDA_ADC or both
void uda1341ts_on(uint8 converter);
/// Powers converters off. Masks IRQ and FIQ while it sends; does not block otherwise.
/// @param converter UDA_DAC, UDA_ADC or both
void uda1341ts_off(uint8 converter);
/// Whether a converter is powered, as last set (the codec cannot be read back). Does not block.
/// @param converter UDA_DAC or UDA_ADC
/// @return ON when powered, else OFF
uint8 uda1341ts_status(uint8 converter);
/// Sets the volume. Masks IRQ and FIQ while it sends; does not block otherwise.
/// @param vol the volume, VOL_MIN..VOL_MAX; only its low six bits count
void uda1341ts_setvol(uint8 vol);
/// The volume last set. Does not block.
/// @return VOL_MIN..VOL_MAX
uint8 uda1341ts_getvol(void);

BSP_C_API_END

#endif
