/// @file
/// The Embest S3CEV40 board: memory map, mode stacks, the monitor's handler slots, the board's
/// interrupt sources and its fixed constants.
#ifndef S3CEV40_H
#define S3CEV40_H

#include "s3c44b0x.h"

#ifndef __cplusplus
// C sees the same names, generated into s3cev40_c.h from the declarations below.
#include "s3cev40_c.h"
#else

// ---- Clocks and memory ------------------------------------------------------------------------
inline constexpr uint32 CLKIN = 8000000;            // input clock, Hz
inline constexpr uint32 SYS_INIT_MCLK = 64000000;   // the processor clock sys_init sets, Hz
inline constexpr uint32 ROM_START_ADDRESS = 0x00000000;
inline constexpr uint32 ROM_SIZE = 2;               // MB
inline constexpr uint32 RAM_START_ADDRESS = 0x0c000000;
inline constexpr uint32 RAM_SIZE = 8;               // MB
inline constexpr uint32 RAM_BYTES = RAM_SIZE << 20;
inline constexpr const char *CPU = "S3C44B0X";

// ---- Mode stacks (tops, each stack grows down) -------------------------------------------------
inline constexpr uint32 USRSTACK = 0x0c7ff000;
inline constexpr uint32 SVCSTACK = 0x0c7ff100;
inline constexpr uint32 UNDSTACK = 0x0c7ff200;
inline constexpr uint32 ABTSTACK = 0x0c7ff300;
inline constexpr uint32 IRQSTACK = 0x0c7ff400;
inline constexpr uint32 FIQSTACK = 0x0c7ff500;

// ---- Handler slots: the monitor sends each exception and interrupt through these ---------------
inline constexpr uint32 ISR_SLOTS = 0x0c7fff00;
inline constexpr reg32 pISR_RESET{0x0c7fff00};
inline constexpr reg32 pISR_UNDEF{0x0c7fff04};
inline constexpr reg32 pISR_SWI{0x0c7fff08};
inline constexpr reg32 pISR_PABORT{0x0c7fff0c};
inline constexpr reg32 pISR_DABORT{0x0c7fff10};
inline constexpr reg32 pISR_RESERVED{0x0c7fff14};
inline constexpr reg32 pISR_IRQ{0x0c7fff18};
inline constexpr reg32 pISR_FIQ{0x0c7fff1c};
// One slot per interrupt source, at 0x0c7fff20 + 4 x its INTMSK bit.
inline constexpr reg32 pISR_ADC{0x0c7fff20};
inline constexpr reg32 pISR_RTC{0x0c7fff24};
inline constexpr reg32 pISR_UTXD1{0x0c7fff28};
inline constexpr reg32 pISR_UTXD0{0x0c7fff2c};
inline constexpr reg32 pISR_SIO{0x0c7fff30};
inline constexpr reg32 pISR_IIC{0x0c7fff34};
inline constexpr reg32 pISR_URXD1{0x0c7fff38};
inline constexpr reg32 pISR_URXD0{0x0c7fff3c};
inline constexpr reg32 pISR_TIMER5{0x0c7fff40};
inline constexpr reg32 pISR_TIMER4{0x0c7fff44};
inline constexpr reg32 pISR_TIMER3{0x0c7fff48};
inline constexpr reg32 pISR_TIMER2{0x0c7fff4c};
inline constexpr reg32 pISR_TIMER1{0x0c7fff50};
inline constexpr reg32 pISR_TIMER0{0x0c7fff54};
inline constexpr reg32 pISR_UERR01{0x0c7fff58};
inline constexpr reg32 pISR_WDT{0x0c7fff5c};
inline constexpr reg32 pISR_BDMA1{0x0c7fff60};
inline constexpr reg32 pISR_BDMA0{0x0c7fff64};
inline constexpr reg32 pISR_ZDMA1{0x0c7fff68};
inline constexpr reg32 pISR_ZDMA0{0x0c7fff6c};
inline constexpr reg32 pISR_TICK{0x0c7fff70};
inline constexpr reg32 pISR_PB{0x0c7fff74};         // EINT4..7
inline constexpr reg32 pISR_ETHERNET{0x0c7fff78};   // EINT3
inline constexpr reg32 pISR_TS{0x0c7fff7c};         // EINT2
inline constexpr reg32 pISR_KEYPAD{0x0c7fff80};     // EINT1
inline constexpr reg32 pISR_USB{0x0c7fff84};        // EINT0

// ---- The board's interrupt sources ------------------------------------------------------------
inline constexpr uint32 BIT_PB = BIT_EINT4567;      // push buttons
inline constexpr uint32 BIT_ETHERNET = BIT_EINT3;
inline constexpr uint32 BIT_TS = BIT_EINT2;         // touch screen
inline constexpr uint32 BIT_KEYPAD = BIT_EINT1;
inline constexpr uint32 BIT_USB = BIT_EINT0;
// In EXTINTPND:
inline constexpr uint32 BIT_RIGHTPB = 1u << 3;      // EINT7
inline constexpr uint32 BIT_LEFTPB = 1u << 2;       // EINT6
inline constexpr uint32 BIT_IDE_INTRQ = 1u << 1;
inline constexpr uint32 BIT_IDE_DMACK = 1u << 0;

// ---- Devices on the external bus --------------------------------------------------------------
inline constexpr reg8 SEGS{0x02140000};             // seven-segment latch, active-low segments
inline constexpr uint32 KEYPAD_ADDR = 0x06000000;   // keypad matrix, byte reads

// ---- Debounce delays (ms) ---------------------------------------------------------------------
inline constexpr uint16 KEYPAD_KEYDOWN_DELAY = 30;
inline constexpr uint16 KEYPAD_KEYUP_DELAY = 100;
inline constexpr uint16 PB_KEYDOWN_DELAY = 30;
inline constexpr uint16 PB_KEYUP_DELAY = 100;

#endif  // __cplusplus
#endif
