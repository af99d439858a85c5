// The two push buttons on PG6 (left) and PG7 (right): scan, debounced reads, interrupt mode.
#ifndef PBS_H
#define PBS_H

#include "common_types.h"

BSP_C_API_BEGIN

#define PB_LEFT 0x40
#define PB_RIGHT 0x80
#define PB_FAILURE 0xff
#define PB_TIMEOUT 0xfe
#define PB_DOWN 1
#define PB_UP 0

void pbs_init(void);
uint8 pb_scan(void);
uint8 pb_pressed(void);
uint8 pb_getchar(void);
uint8 pb_getchartime(uint16 *ms);
uint8 pb_timeout_getchar(uint16 ms);
void pbs_open(void (*isr)(void));
void pbs_close(void);

BSP_C_API_END

#endif
