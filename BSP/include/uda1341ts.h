// The UDA1341TS audio codec, controlled over L3: reset and format, converter power, volume, mute.
#ifndef UDA1341TS_H
#define UDA1341TS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define UDA_DAC 1
#define UDA_ADC 2
#define VOL_MIN 0
#define VOL_MED 0x20
#define VOL_MAX 0x3f
#define MUTE_ON 1
#define MUTE_OFF 0

void uda1341ts_init(void);
void uda1341ts_mute(uint8 on);
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
uint8 uda1341ts_status(uint8 converter);
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);

BSP_C_API_END

#endif
