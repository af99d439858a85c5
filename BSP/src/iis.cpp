// Sample streaming over IIS: 16-bit stereo, left sample first, by BDMA0 or by the CPU.
//
// In DMA mode a sound is started and left to run: BDMA0 feeds the transmit FIFO from the
// buffer and either reloads itself at the buffer's end (looping) or raises its end interrupt,
// whose handler stops the interface. IISCON bit 0 is the only record of a running stream.
#include "iis.h"

#include "dma.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

constexpr uint32 IISCON_START = 1u << 0;
constexpr uint32 TXCNT_ROOM_FOR_PAIR = 6; // the 8-entry FIFO takes two more samples up to this count

// Set-up values: both prescalers divide MCLK by 8 (8 MHz codec clock at 64 MHz, 31 250 frames
// a second at 256 x fs); master, IIS-compatible format, 16 bits per channel, 32 x fs bit clock.
constexpr uint32 PSR_DIVIDE_BY_8 = 0x77;
constexpr uint32 MOD_FORMAT = IISMOD_SLAVE.bits(IISMOD_MASTER) | IISMOD_LR_POLARITY.bits(IISMOD_LEFT_ON_LOW) |
                              IISMOD_FORMAT.bits(IISMOD_IIS_FORMAT) |
                              IISMOD_CHANNEL_BITS.bits(IISMOD_16_BITS) |
                              IISMOD_CODECLK.bits(IISMOD_CODECLK_256FS) | IISMOD_SCLK.bits(IISMOD_SCLK_32FS);
constexpr uint32 MOD_DMA = MOD_FORMAT | IISMOD_MODE.bits(IISMOD_NO_TRANSFER);  // until a sound starts
constexpr uint32 MOD_POLLING = MOD_FORMAT | IISMOD_MODE.bits(IISMOD_TRANSMIT_RECEIVE);
constexpr uint32 FIFOS_ON = IISFCON_TX_FIFO_ON.bits(1) | IISFCON_RX_FIFO_ON.bits(1);
constexpr uint32 FCON_DMA =
    FIFOS_ON | IISFCON_TX_ACCESS.bits(IISFCON_BY_DMA) | IISFCON_RX_ACCESS.bits(IISFCON_BY_DMA);
constexpr uint32 FCON_POLLING =
    FIFOS_ON | IISFCON_TX_ACCESS.bits(IISFCON_BY_CPU) | IISFCON_RX_ACCESS.bits(IISFCON_BY_CPU);
constexpr uint32 CON_DMA = 0x32;       // both DMA requests, prescaler on, interface stopped
constexpr uint32 CON_POLLING = 0x03;   // prescaler on, interface started
static_assert(MOD_DMA == 0x09 && MOD_POLLING == 0xc9, "IISMOD: master, IIS format, 16 bits, 256 fs, 32 fs");
static_assert(FCON_DMA == 0xf00 && FCON_POLLING == 0x300, "IISFCON: both FIFOs on, for DMA or the CPU");

// BDMA0 words: half-word units between a buffer and IISFIF, requested by the IIS.
constexpr uint32 SRC_BUFFER = BDISRC_DST.bits(BDISRC_HALFWORD) | BDISRC_DAL.bits(BDMA_STEP_INCREMENT);
constexpr uint32 DES_IISFIF = BDIDES_TDM.bits(BDIDES_M2IO) | BDIDES_DAS.bits(BDMA_STEP_FIXED) |
                              BDIDES_IDADDR.bits(IISFIF.address);
constexpr uint32 SRC_IISFIF = BDISRC_DST.bits(BDISRC_HALFWORD) | BDISRC_DAL.bits(BDMA_STEP_FIXED) |
                              BDISRC_ISADDR.bits(IISFIF.address);
constexpr uint32 DES_BUFFER = BDIDES_TDM.bits(BDIDES_IO2M) | BDIDES_DAS.bits(BDMA_STEP_INCREMENT);
constexpr uint32 CNT_IIS = BDICNT_QSC.bits(BDICNT_QSC_IIS) | BDICNT_TMD.bits(BDICNT_TMD_SINGLE_STEP);
constexpr uint32 CNT_LOOP = CNT_IIS | BDICNT_INTS.bits(BDICNT_INTS_POLLING) | BDICNT_AR.bits(1);
constexpr uint32 CNT_ONCE = CNT_IIS | BDICNT_INTS.bits(BDICNT_INTS_TERMINAL_COUNT) | BDICNT_AR.bits(0);
constexpr uint32 CNT_BYTES = BDICNT_ICNT.mask();
static_assert(SRC_BUFFER == 0x50000000 && DES_IISFIF == 0x71d18010, "BDMA0 playing: buffer to IISFIF");
static_assert(SRC_IISFIF == 0x71d18010 && DES_BUFFER == 0x90000000, "BDMA0 recording: IISFIF to buffer");
static_assert(CNT_LOOP == 0x44200000 && CNT_ONCE == 0x44c00000 && CNT_BYTES == 0xfffff,
              "BDICNT0: requested by the IIS, reloading or interrupting at the end");

// "data" is looked for only in this many first bytes of a WAV image; a longer header is not
// expected, and an image without the tag then plays nothing instead of being read past.
constexpr uint32 WAV_SEARCH_LIMIT = 4096;

uint8 iomode;

// The end of a one-shot sound or a recording: the channel has stopped at its terminal count.
void __attribute__((interrupt("IRQ"))) isr_bdma0(void) {
    IISCON &= ~IISCON_START;
    I_ISPC = BIT_BDMA0;
}

void set_pins(void) {
    PCONC |= 0xff;                          // PC0..PC3: IISLRCK, IISDO, IISDI, IISCLK
    PUPC = (PUPC & ~0xfu) | 0xb;            // pull-ups off but on IISDI (PC2)
    PCONE = (PCONE & ~0x30000u) | 0x20000;  // PE8: CODECLK
    PUPE |= 0x100;
}

// Waits for a stopped interface, then starts BDMA0 with the given words and the interface in
// the given transfer mode.
void start_dma(uint32 src, uint32 des, uint32 cnt, uint32 mode) {
    while (IISCON & IISCON_START) {
    }
    BDISRC0 = src;
    BDIDES0 = des;
    BDCON0 = 0;
    BDICNT0 = cnt;
    BDICNT0 |= BDICNT_ENABLE;
    IISMOD.set_field(IISMOD_MODE, mode);
    IISCON |= IISCON_START;
}

uint32 address_of(int16 *buffer) { return reinterpret_cast<uint32>(buffer); }

bool is_data_tag(const uint8 *p) { return p[0] == 'd' && p[1] == 'a' && p[2] == 't' && p[3] == 'a'; }

}  // namespace

void iis_init(uint8 mode) {
    power_on(IIS);
    set_pins();
    if (mode == IIS_DMA) {
        IISPSR = PSR_DIVIDE_BY_8;
        IISMOD = MOD_DMA;
        IISFCON = FCON_DMA;
        IISCON = CON_DMA;
        bdma0_init();
        bdma0_open(isr_bdma0);
    } else if (mode == IIS_POLLING) {
        IISPSR = PSR_DIVIDE_BY_8;
        IISMOD = MOD_POLLING;
        IISFCON = FCON_POLLING;
        IISCON = CON_POLLING;
    }
    iomode = mode;
}

void iis_putSample(int16 ch0, int16 ch1) {
    while (IISFCON.field(IISFCON_TXCNT) > TXCNT_ROOM_FOR_PAIR) {
    }
    IISFIF = static_cast<uint32>(static_cast<int32>(ch0));
    IISFIF = static_cast<uint32>(static_cast<int32>(ch1));
}

void iis_getSample(int16 *ch0, int16 *ch1) {
    while (IISFCON.field(IISFCON_RXCNT) <= 1) {
    }
    *ch0 = static_cast<int16>(IISFIF & 0xffff);
    *ch1 = static_cast<int16>(IISFIF & 0xffff);
}

// Polling moves whole pairs only: a length that is not a multiple of 4 leaves its odd sample
// out rather than reading (or, recording, writing) one sample past the buffer.
void iis_play(int16 *buffer, uint32 length, uint8 loop) {
    if (iomode == IIS_DMA) {
        uint32 count = (length & CNT_BYTES) | (loop ? CNT_LOOP : CNT_ONCE);
        start_dma(address_of(buffer) | SRC_BUFFER, DES_IISFIF, count, IISMOD_TRANSMIT);
    } else if (iomode == IIS_POLLING) {
        for (uint32 i = 0; i + 2 <= length / 2; i += 2)
            iis_putSample(buffer[i], buffer[i + 1]);
    }
}

void iis_rec(int16 *buffer, uint32 length) {
    if (iomode == IIS_DMA) {
        start_dma(SRC_IISFIF, address_of(buffer) | DES_BUFFER, (length & CNT_BYTES) | CNT_ONCE, IISMOD_RECEIVE);
    } else if (iomode == IIS_POLLING) {
        for (uint32 i = 0; i + 2 <= length / 2; i += 2)
            iis_getSample(&buffer[i], &buffer[i + 1]);
    }
}

void iis_pause(void) { IISCON &= ~IISCON_START; }

void iis_continue(void) { IISCON |= IISCON_START; }

uint8 iis_status(void) { return IISCON & IISCON_START; }

// The first "data" tag from the image's start, at any byte offset, is the sample chunk: its
// size follows it (little-endian, read byte by byte) and the samples follow the size.
void iis_playWawFile(int16 *wav, uint8 loop) {
    uint8 *image = reinterpret_cast<uint8 *>(wav);
    for (uint32 offset = 0; offset + 4 <= WAV_SEARCH_LIMIT; offset++) {
        uint8 *p = image + offset;
        if (!is_data_tag(p))
            continue;
        uint32 size = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32>(p[7]) << 24);
        iis_play(reinterpret_cast<int16 *>(p + 8), size, loop);
        return;
    }
}
