// The UDA1341TS codec over L3: each operation is one address byte and its data bytes.
//
// The codec cannot be read back, so the volume and the converter power are remembered here.
// The push-button handler sets the volume in interrupt context while the main flow may be in
// the middle of an operation of its own, so each operation (its record update and its bytes)
// runs with IRQ and FIQ masked: operations reach the codec whole, one after the other, and the
// record always matches what the codec was last sent.
#include "uda1341ts.h"

#include "l3.h"
#include "system.h"

namespace {

// Address byte: the codec's 6-bit device address, then the type of the data that follows.
constexpr uint8 ADDRESS = 0x05;
constexpr uint8 DATA0 = 0;
constexpr uint8 STATUS = 2;
constexpr uint8 ADDR_DATA0 = (ADDRESS << 2) | DATA0;  // 0x14
constexpr uint8 ADDR_STATUS = (ADDRESS << 2) | STATUS;  // 0x16

// STATUS data bytes.
constexpr uint8 STAT0_RESET = 0x40;    // reset the codec's registers
constexpr uint8 STAT0_SC_256FS = 0x20; // system clock 256 x fs; input format 000 = IIS bus
constexpr uint8 STAT1 = 0x80;          // selects status register 1
constexpr uint8 STAT1_IGS = 0x20;      // input gain switch on; the low two bits power the converters

// DATA0 data bytes.
constexpr uint8 MISC = 0x80;           // peak position, de-emphasis, mute, mode
constexpr uint8 MISC_MUTE = 0x04;
constexpr uint8 EA = 0xc0;             // select extended register n: EA + n
constexpr uint8 ED = 0xe0;             // write d into it: ED + d
constexpr uint8 EXT_MIXER = 2;         // microphone sensitivity (bits 4..2), mixer mode (bits 1..0)
constexpr uint8 MIXER_INPUT1 = 0x01;   // mixer mode 01: input channel 1 only, sensitivity 000

volatile uint8 volume;  // last volume set, 0..63 (63 loudest)
volatile uint8 state;   // converters powered: UDA_DAC | UDA_ADC

// An address byte and one data byte.
void send(uint8 address, uint8 data) {
    L3_putByte(address, L3_ADDR_MODE);
    L3_putByte(data, L3_DATA_MODE);
}

// An address byte and two data bytes for the registers it selects.
void send(uint8 address, uint8 first, uint8 second) {
    send(address, first);
    L3_putByte(second, L3_DATA_MODE);
}

}  // namespace

// Reset into IIS-bus format at 256 x fs, the mixer on input channel 1, then full volume and both
// converters on. The reset also clears the record of powered converters, so the power bytes
// are the same however often this runs.
void uda1341ts_init(void) {
    L3_init();
    INT_DISABLE
    state = 0;
    send(ADDR_STATUS, STAT0_RESET | STAT0_SC_256FS, STAT0_SC_256FS);
    send(ADDR_DATA0, EA + EXT_MIXER, ED + MIXER_INPUT1);
    INT_ENABLE
    uda1341ts_setvol(VOL_MAX);
    uda1341ts_on(UDA_DAC);
    uda1341ts_on(UDA_ADC);
}

void uda1341ts_mute(uint8 on) {
    INT_DISABLE
    send(ADDR_DATA0, on ? MISC | MISC_MUTE : MISC);
    INT_ENABLE
}

// Status register 1 is rewritten whole, with the power bits of both converters from `state`.
void uda1341ts_on(uint8 converter) {
    INT_DISABLE
    state = state | converter;
    send(ADDR_STATUS, STAT1 | STAT1_IGS | state);
    INT_ENABLE
}

void uda1341ts_off(uint8 converter) {
    INT_DISABLE
    state = state & ~converter;
    send(ADDR_STATUS, STAT1 | STAT1_IGS | state);
    INT_ENABLE
}

uint8 uda1341ts_status(uint8 converter) {
    uint8 powered = state & converter;
    return converter == UDA_ADC ? powered >> 1 : powered;
}

// The codec's volume register counts attenuation: 0 is full volume, 63 the most attenuated.
void uda1341ts_setvol(uint8 vol) {
    INT_DISABLE
    volume = vol & VOL_MAX;
    send(ADDR_DATA0, VOL_MAX - volume);
    INT_ENABLE
}

uint8 uda1341ts_getvol(void) { return volume; }
