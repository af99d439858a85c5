/* Fixed addresses inside the emulated board's ROM monitor, shared by its assembly source and
   by the emulator, which patches the entry block before reset. Preprocessor-only. */
#ifndef MONITOR_LAYOUT_H
#define MONITOR_LAYOUT_H

#define MON_ENTRY_ADDRESS 0x100 /* word: where the monitor enters the image (main) */
#define MON_ENTRY_PSR 0x104     /* word: status word main is entered with */
#define MON_CALL_RETURN 0x108   /* the emulator's return address for calls into firmware */
#define MON_HALT 0x10c          /* where the monitor parks after reporting an exception */
#define MON_MAIN_RETURNED 0x110 /* where main lands if it ever returns */

#define MON_SLOTS 0x0c7fff00 /* handler slots in RAM, one word each */
#define MON_SLOT_COUNT 34    /* pISR_RESET .. pISR_USB */

#endif
