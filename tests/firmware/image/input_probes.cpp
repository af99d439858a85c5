// Probes for the keypad and push-button tests: interrupt handlers of the kind a caller installs,
// which record what they scanned, and a place for the timed reads to store a duration.
#include "keypad.h"
#include "pbs.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

volatile uint16 tb_input_ms;       // the duration keypad_getchartime / pb_getchartime store
volatile uint8 tb_input_seen[16];  // the code each handled interrupt scanned, in order
volatile uint32 tb_input_count;    // interrupts handled

static void record(uint8 code) {
    if (tb_input_count < sizeof tb_input_seen)
        tb_input_seen[tb_input_count] = code;
    tb_input_count = tb_input_count + 1;
}

// A keypad handler: scans, then acknowledges EINT1.
extern "C" void __attribute__((interrupt("IRQ"))) tb_keypad_isr(void) {
    record(keypad_scan());
    I_ISPC = BIT_KEYPAD;
}

// A push-button handler: scans, clears the buttons' pending flags, then acknowledges EINT4..7.
// It clears whatever flag is up rather than the scanned button's, so a press of one button
// while the other is held cannot leave the request standing.
extern "C" void __attribute__((interrupt("IRQ"))) tb_pb_isr(void) {
    record(pb_scan());
    EXTINTPND = EXTINTPND & (BIT_LEFTPB | BIT_RIGHTPB);
    I_ISPC = BIT_PB;
}
