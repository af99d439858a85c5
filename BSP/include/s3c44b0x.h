/// @file
/// Registers and bits of the Samsung S3C44B0X, with the names of the chip's manual.
///
/// Each register is a constant `reg<T>` holding its address and width; reading it, assigning it
/// and the compound operators compile to single loads and stores (plus the ALU operation), and
/// `set_field`/`field` read-modify-write or read one named field. A set-up word is composed at
/// compile time from its fields with `field.bits(value)`.
///
/// C sees the same names: each register an lvalue of its width at its address, each field a
/// `field_t`, each constant its value, generated into s3c44b0x_c.h from the declarations below;
/// `field_bits`, `reg32_set_field` and `reg32_field` stand in for the members.
#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "common_types.h"

#ifndef __cplusplus
/// A contiguous bit field of a register (C++: with members mask() and bits()).
typedef struct {
    uint8 shift;  ///< its lowest bit
    uint8 width;  ///< its number of bits
} field_t;

/// A field's bits in a register word. Does not block.
/// @param f the field
/// @return the mask of its bits
static inline uint32 field_mask(field_t f) {
    return (f.width >= 32 ? 0xffffffffu : ((1u << f.width) - 1u)) << f.shift;
}
/// A value in a field, as the bits of a register word. Does not block.
/// @param f the field
/// @param value the value; the bits that do not fit are dropped
/// @return the register bits
static inline uint32 field_bits(field_t f, uint32 value) { return (value << f.shift) & field_mask(f); }
/// Read-modify-write of one field of a register; the other bits keep their value. Does not
/// block.
/// @param r the register's address (`&ULCON0`)
/// @param f the field
/// @param value its new value
static inline void reg32_set_field(volatile uint32 *r, field_t f, uint32 value) {
    *r = (*r & ~field_mask(f)) | field_bits(f, value);
}
/// Reads one field of a register. Does not block.
/// @param r the register's address (`&ULCON0`)
/// @param f the field
/// @return the field's value
static inline uint32 reg32_field(const volatile uint32 *r, field_t f) { return (*r & field_mask(f)) >> f.shift; }
/// The slot of an external interrupt line in EXTINT: its trigger code in bits 4n+2..4n. Does
/// not block.
/// @param n the line, 0..7
/// @return the field
static inline field_t EXTINT_EINT(uint8 n) {
    field_t f = {(uint8)(4 * n), 4};
    return f;
}

#include "s3c44b0x_c.h"
#else

// A contiguous bit field of a register: `width` bits starting at bit `shift`.
struct field_t {
    uint8 shift;
    uint8 width;
    constexpr uint32 mask() const { return (width >= 32 ? 0xffffffffu : ((1u << width) - 1u)) << shift; }
    // `value` in this field, as the bits of a register word.
    constexpr uint32 bits(uint32 value) const { return (value << shift) & mask(); }
};

template <typename T>
struct reg {
    uint32 address;

    volatile T &cell() const { return *reinterpret_cast<volatile T *>(address); }
    operator T() const { return cell(); }
    void operator=(T value) const { cell() = value; }
    void operator|=(T bits) const { cell() = cell() | bits; }
    void operator&=(T bits) const { cell() = cell() & bits; }
    void operator^=(T bits) const { cell() = cell() ^ bits; }
    // Read-modify-write of one field; the other bits keep their value.
    void set_field(field_t f, uint32 value) const {
        cell() = static_cast<T>((cell() & ~f.mask()) | ((value << f.shift) & f.mask()));
    }
    uint32 field(field_t f) const { return (cell() & f.mask()) >> f.shift; }
};

typedef reg<uint32> reg32;
typedef reg<uint8> reg8;

// ---- System configuration and bus -------------------------------------------------------------
inline constexpr reg32 SYSCFG{0x01c00000};    // cache mode, write buffer, data-abort enable
inline constexpr reg32 NCACHBE0{0x01c00004};  // non-cacheable area 0
inline constexpr reg32 NCACHBE1{0x01c00008};  // non-cacheable area 1
inline constexpr reg32 SBUSCON{0x01c40000};   // system bus priorities
inline constexpr field_t SYSCFG_CM{1, 2};     // cache mode: 0 off, 1 4 KB, 3 8 KB

// ---- Memory controller --------------------------------------------------------------------------
inline constexpr reg32 BWSCON{0x01c80000};    // bus width and wait of each bank
inline constexpr reg32 BANKCON0{0x01c80004};  // bank 0 (boot ROM) access timing
inline constexpr reg32 BANKCON1{0x01c80008};  // bank 1 access timing
inline constexpr reg32 BANKCON2{0x01c8000c};  // bank 2 access timing
inline constexpr reg32 BANKCON3{0x01c80010};  // bank 3 access timing
inline constexpr reg32 BANKCON4{0x01c80014};  // bank 4 access timing
inline constexpr reg32 BANKCON5{0x01c80018};  // bank 5 access timing
inline constexpr reg32 BANKCON6{0x01c8001c};  // bank 6: memory type, SDRAM RAS-to-CAS, columns
inline constexpr reg32 BANKCON7{0x01c80020};  // bank 7: memory type, SDRAM RAS-to-CAS, columns
inline constexpr reg32 REFRESH{0x01c80024};   // SDRAM refresh: enable, precharge, row cycle, count
inline constexpr reg32 BANKSIZE{0x01c80028};  // size of banks 6 and 7
inline constexpr reg32 MRSRB6{0x01c8002c};    // SDRAM mode register of bank 6 (CAS latency)
inline constexpr reg32 MRSRB7{0x01c80030};    // SDRAM mode register of bank 7 (CAS latency)

// ---- UART0 / UART1 ----------------------------------------------------------------------------
inline constexpr reg32 ULCON0{0x01d00000};    // line control: word length, stop bits, parity
inline constexpr reg32 UCON0{0x01d00004};     // transmit/receive modes
inline constexpr reg32 UFCON0{0x01d00008};    // FIFO control
inline constexpr reg32 UMCON0{0x01d0000c};    // modem control
inline constexpr reg32 UTRSTAT0{0x01d00010};  // transmit/receive status
inline constexpr reg32 UERSTAT0{0x01d00014};  // receive error status
inline constexpr reg32 UFSTAT0{0x01d00018};   // FIFO status
inline constexpr reg32 UMSTAT0{0x01d0001c};   // modem status
inline constexpr reg8 UTXH0{0x01d00020};      // transmit holding (byte)
inline constexpr reg8 URXH0{0x01d00024};      // receive buffer (byte)
inline constexpr reg32 UBRDIV0{0x01d00028};   // baud-rate divisor
inline constexpr reg32 ULCON1{0x01d04000};
inline constexpr reg32 UCON1{0x01d04004};
inline constexpr reg32 UFCON1{0x01d04008};
inline constexpr reg32 UMCON1{0x01d0400c};
inline constexpr reg32 UTRSTAT1{0x01d04010};
inline constexpr reg32 UERSTAT1{0x01d04014};
inline constexpr reg32 UFSTAT1{0x01d04018};
inline constexpr reg32 UMSTAT1{0x01d0401c};
inline constexpr reg8 UTXH1{0x01d04020};
inline constexpr reg8 URXH1{0x01d04024};
inline constexpr reg32 UBRDIV1{0x01d04028};
// Fields of ULCON0/ULCON1 and UCON0/UCON1.
inline constexpr field_t ULCON_WORD_LENGTH{0, 2};  // data bits: 0..3 for 5..8
inline constexpr field_t ULCON_STOP_BITS{2, 1};    // 0 one, 1 two
inline constexpr field_t ULCON_PARITY_MODE{3, 3};  // 0 none, 4 odd, 5 even, 6 forced 1, 7 forced 0
inline constexpr field_t ULCON_INFRA_RED{6, 1};    // 1 IrDA mode
inline constexpr uint32 ULCON_8_BITS = 3;
inline constexpr uint32 ULCON_1_STOP_BIT = 0;
inline constexpr uint32 ULCON_NO_PARITY = 0;
inline constexpr uint32 ULCON_NORMAL_MODE = 0;
inline constexpr field_t UCON_RX_MODE{0, 2};       // 0 off, 1 interrupt or polling, 2/3 BDMA request
inline constexpr field_t UCON_TX_MODE{2, 2};       // codes as UCON_RX_MODE
inline constexpr field_t UCON_SEND_BREAK{4, 1};    // clears itself once the break is sent
inline constexpr field_t UCON_LOOPBACK{5, 1};
inline constexpr field_t UCON_RX_ERROR_INT{6, 1};  // receive errors raise UERR01
inline constexpr field_t UCON_RX_TIMEOUT{7, 1};    // unread FIFO data raises the receive interrupt
inline constexpr field_t UCON_RX_INT_TYPE{8, 1};   // 0 pulse, 1 level
inline constexpr field_t UCON_TX_INT_TYPE{9, 1};   // 0 pulse, 1 level
inline constexpr uint32 UCON_MODE_INT_OR_POLL = 1;
inline constexpr uint32 UFSTAT_RX_COUNT = 0xf;     // bits 3..0: bytes in the receive FIFO
inline constexpr uint32 UFSTAT_RX_FULL = 1 << 8;   // receive FIFO full
inline constexpr uint32 UFSTAT_TX_FULL = 1 << 9;   // transmit FIFO full

// ---- IIS --------------------------------------------------------------------------------------
inline constexpr reg32 IISCON{0x01d18000};    // control: enable, prescaler, DMA requests, idle
inline constexpr reg32 IISMOD{0x01d18004};    // mode: master/slave, transfer mode, format, clocks
inline constexpr reg32 IISPSR{0x01d18008};    // prescalers A and B
inline constexpr reg32 IISFCON{0x01d1800c};   // FIFO control and counts
inline constexpr reg32 IISFIF{0x01d18010};    // FIFO entry, one 16-bit sample per access
inline constexpr field_t IISMOD_SLAVE{8, 1};          // 0 master: the chip drives IISCLK and IISLRCK
inline constexpr field_t IISMOD_MODE{6, 2};           // transfer mode: none, receive, transmit, both
inline constexpr field_t IISMOD_LR_POLARITY{5, 1};    // 0: the left channel while IISLRCK is low
inline constexpr field_t IISMOD_FORMAT{4, 1};         // 0 IIS-compatible, 1 MSB-justified
inline constexpr field_t IISMOD_CHANNEL_BITS{3, 1};   // bits per channel: 0 eight, 1 sixteen
inline constexpr field_t IISMOD_CODECLK{2, 1};        // codec clock: 0 256 fs, 1 384 fs
inline constexpr field_t IISMOD_SCLK{0, 2};           // serial bit clock: 0 16 fs, 1 32 fs, 2 48 fs
inline constexpr uint32 IISMOD_NO_TRANSFER = 0;
inline constexpr uint32 IISMOD_RECEIVE = 1;
inline constexpr uint32 IISMOD_TRANSMIT = 2;
inline constexpr uint32 IISMOD_TRANSMIT_RECEIVE = 3;
inline constexpr uint32 IISMOD_MASTER = 0;
inline constexpr uint32 IISMOD_IIS_FORMAT = 0;
inline constexpr uint32 IISMOD_LEFT_ON_LOW = 0;
inline constexpr uint32 IISMOD_16_BITS = 1;
inline constexpr uint32 IISMOD_CODECLK_256FS = 0;
inline constexpr uint32 IISMOD_SCLK_32FS = 1;
inline constexpr field_t IISFCON_TX_ACCESS{11, 1};    // who serves the transmit FIFO: CPU or DMA
inline constexpr field_t IISFCON_RX_ACCESS{10, 1};    // who serves the receive FIFO
inline constexpr field_t IISFCON_TX_FIFO_ON{9, 1};    // transmit FIFO enable
inline constexpr field_t IISFCON_RX_FIFO_ON{8, 1};    // receive FIFO enable
inline constexpr field_t IISFCON_TXCNT{4, 4};         // transmit FIFO count (read-only)
inline constexpr field_t IISFCON_RXCNT{0, 4};         // receive FIFO count (read-only)
inline constexpr uint32 IISFCON_BY_CPU = 0;
inline constexpr uint32 IISFCON_BY_DMA = 1;

// ---- I/O ports --------------------------------------------------------------------------------
inline constexpr reg32 PCONA{0x01d20000};     // port A configuration (1 bit per pin)
inline constexpr reg32 PDATA{0x01d20004};     // port A data
inline constexpr reg32 PCONB{0x01d20008};     // port B configuration (1 bit per pin)
inline constexpr reg32 PDATB{0x01d2000c};     // port B data
inline constexpr reg32 PCONC{0x01d20010};     // port C configuration (2 bits per pin)
inline constexpr reg32 PDATC{0x01d20014};     // port C data
inline constexpr reg32 PUPC{0x01d20018};      // port C pull-ups (1 = off)
inline constexpr reg32 PCOND{0x01d2001c};     // port D configuration
inline constexpr reg32 PDATD{0x01d20020};     // port D data
inline constexpr reg32 PUPD{0x01d20024};      // port D pull-ups
inline constexpr reg32 PCONE{0x01d20028};     // port E configuration
inline constexpr reg32 PDATE{0x01d2002c};     // port E data
inline constexpr reg32 PUPE{0x01d20030};      // port E pull-ups
inline constexpr reg32 PCONF{0x01d20034};     // port F configuration
inline constexpr reg32 PDATF{0x01d20038};     // port F data
inline constexpr reg32 PUPF{0x01d2003c};      // port F pull-ups
inline constexpr reg32 PCONG{0x01d20040};     // port G configuration
inline constexpr reg32 PDATG{0x01d20044};     // port G data
inline constexpr reg32 PUPG{0x01d20048};      // port G pull-ups
inline constexpr reg32 SPUCR{0x01d2004c};     // data-bus pull-ups
inline constexpr reg32 EXTINT{0x01d20050};    // external interrupt triggers, 4 bits per line
inline constexpr reg32 EXTINTPND{0x01d20054}; // EINT4..7 pending (write 1 to clear)
// The slot of line EINTn in EXTINT: its trigger code in bits 4n+2..4n, bit 4n+3 unused. Drivers
// write a line's whole slot.
constexpr field_t EXTINT_EINT(uint8 n) { return field_t{static_cast<uint8>(4 * n), 4}; }
inline constexpr uint32 EXTINT_LOW_LEVEL = 0;
inline constexpr uint32 EXTINT_HIGH_LEVEL = 1;
inline constexpr uint32 EXTINT_FALLING_EDGE = 2;
inline constexpr uint32 EXTINT_RISING_EDGE = 4;
inline constexpr uint32 EXTINT_BOTH_EDGES = 6;

// ---- Watchdog ---------------------------------------------------------------------------------
inline constexpr reg32 WTCON{0x01d30000};     // watchdog control
inline constexpr reg32 WTDAT{0x01d30004};     // watchdog reload value
inline constexpr reg32 WTCNT{0x01d30008};     // watchdog counter

// ---- PWM timers -------------------------------------------------------------------------------
inline constexpr reg32 TCFG0{0x01d50000};     // prescalers and dead zone
inline constexpr reg32 TCFG1{0x01d50004};     // dividers (MUX0..MUX5) and DMA mode
inline constexpr reg32 TCON{0x01d50008};      // start, manual update, inverter, auto-reload
inline constexpr reg32 TCNTB0{0x01d5000c};    // timer 0 count buffer
inline constexpr reg32 TCMPB0{0x01d50010};    // timer 0 compare buffer
inline constexpr reg32 TCNTO0{0x01d50014};    // timer 0 count observation
inline constexpr reg32 TCNTB1{0x01d50018};
inline constexpr reg32 TCMPB1{0x01d5001c};
inline constexpr reg32 TCNTO1{0x01d50020};
inline constexpr reg32 TCNTB2{0x01d50024};
inline constexpr reg32 TCMPB2{0x01d50028};
inline constexpr reg32 TCNTO2{0x01d5002c};
inline constexpr reg32 TCNTB3{0x01d50030};
inline constexpr reg32 TCMPB3{0x01d50034};
inline constexpr reg32 TCNTO3{0x01d50038};
inline constexpr reg32 TCNTB4{0x01d5003c};
inline constexpr reg32 TCMPB4{0x01d50040};
inline constexpr reg32 TCNTO4{0x01d50044};
inline constexpr reg32 TCNTB5{0x01d50048};    // timer 5 has no compare buffer
inline constexpr reg32 TCNTO5{0x01d5004c};
inline constexpr field_t TCFG0_PRESCALER0{0, 8};   // timers 0 and 1
inline constexpr field_t TCFG0_PRESCALER1{8, 8};   // timers 2 and 3
inline constexpr field_t TCFG1_MUX0{0, 4};
inline constexpr field_t TCFG1_MUX3{12, 4};
inline constexpr field_t TCON_TIMER0{0, 4};        // start, manual update, inverter, auto-reload
inline constexpr field_t TCON_TIMER3{16, 4};
inline constexpr uint32 TCON_START = 1 << 0;       // within a timer's TCON field
inline constexpr uint32 TCON_MANUAL_UPDATE = 1 << 1;
inline constexpr uint32 TCON_INVERTER = 1 << 2;
inline constexpr uint32 TCON_AUTO_RELOAD = 1 << 3;

// ---- Real-time clock --------------------------------------------------------------------------
inline constexpr reg32 RTCCON{0x01d70040};    // bit 0: BCD registers writable
inline constexpr reg32 RTCALM{0x01d70050};    // alarm enables
inline constexpr reg32 ALMSEC{0x01d70054};
inline constexpr reg32 ALMMIN{0x01d70058};
inline constexpr reg32 ALMHOUR{0x01d7005c};
inline constexpr reg32 ALMDAY{0x01d70060};
inline constexpr reg32 ALMMON{0x01d70064};
inline constexpr reg32 ALMYEAR{0x01d70068};
inline constexpr reg32 RTCRST{0x01d7006c};    // round reset of the seconds
inline constexpr reg32 BCDSEC{0x01d70070};
inline constexpr reg32 BCDMIN{0x01d70074};
inline constexpr reg32 BCDHOUR{0x01d70078};
inline constexpr reg32 BCDDAY{0x01d7007c};    // day of the month
inline constexpr reg32 BCDDATE{0x01d70080};   // day of the week
inline constexpr reg32 BCDMON{0x01d70084};
inline constexpr reg32 BCDYEAR{0x01d70088};
inline constexpr reg32 TICNT{0x01d7008c};     // bit 7 tick enable, bits 6..0 tick count

// ---- Clock and power --------------------------------------------------------------------------
inline constexpr reg32 PLLCON{0x01d80000};    // PLL: MDIV, PDIV, SDIV
inline constexpr reg32 CLKCON{0x01d80004};    // device clock gates, idle/sleep/stop requests
inline constexpr reg32 CLKSLOW{0x01d80008};   // slow clock
inline constexpr reg32 LOCKTIME{0x01d8000c};  // PLL lock time
inline constexpr uint32 CLKCON_IDLE = 1 << 2; // stop the core until an interrupt
// Fpllo = (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV).
inline constexpr field_t PLLCON_MDIV{12, 8};  // main divider
inline constexpr field_t PLLCON_PDIV{4, 6};   // pre-divider
inline constexpr field_t PLLCON_SDIV{0, 2};   // post-divider, a power of two

// ---- Interrupt controller ---------------------------------------------------------------------
inline constexpr reg32 INTCON{0x01e00000};    // vectored mode, IRQ and FIQ line enables
inline constexpr reg32 INTPND{0x01e00004};    // pending requests
inline constexpr reg32 INTMOD{0x01e00008};    // 1 = FIQ, 0 = IRQ, per source
inline constexpr reg32 INTMSK{0x01e0000c};    // 1 = masked, per source; bit 26 global
inline constexpr reg32 I_PSLV{0x01e00010};    // slave priorities
inline constexpr reg32 I_PMST{0x01e00014};    // master priorities and arbiter modes
inline constexpr reg32 I_CSLV{0x01e00018};    // current slave priorities
inline constexpr reg32 I_CMST{0x01e0001c};    // current master priorities
inline constexpr reg32 I_ISPR{0x01e00020};    // IRQ in service
inline constexpr reg32 I_ISPC{0x01e00024};    // IRQ pending clear (write 1)
inline constexpr reg32 F_ISPR{0x01e0003c};    // FIQ in service
inline constexpr reg32 F_ISPC{0x01e00040};    // FIQ pending clear (write 1)

inline constexpr uint32 BIT_ADC = 1u << 0;
inline constexpr uint32 BIT_RTC = 1u << 1;
inline constexpr uint32 BIT_UTXD1 = 1u << 2;
inline constexpr uint32 BIT_UTXD0 = 1u << 3;
inline constexpr uint32 BIT_SIO = 1u << 4;
inline constexpr uint32 BIT_IIC = 1u << 5;
inline constexpr uint32 BIT_URXD1 = 1u << 6;
inline constexpr uint32 BIT_URXD0 = 1u << 7;
inline constexpr uint32 BIT_TIMER5 = 1u << 8;
inline constexpr uint32 BIT_TIMER4 = 1u << 9;
inline constexpr uint32 BIT_TIMER3 = 1u << 10;
inline constexpr uint32 BIT_TIMER2 = 1u << 11;
inline constexpr uint32 BIT_TIMER1 = 1u << 12;
inline constexpr uint32 BIT_TIMER0 = 1u << 13;
inline constexpr uint32 BIT_UERR01 = 1u << 14;
inline constexpr uint32 BIT_WDT = 1u << 15;
inline constexpr uint32 BIT_BDMA1 = 1u << 16;
inline constexpr uint32 BIT_BDMA0 = 1u << 17;
inline constexpr uint32 BIT_ZDMA1 = 1u << 18;
inline constexpr uint32 BIT_ZDMA0 = 1u << 19;
inline constexpr uint32 BIT_TICK = 1u << 20;
inline constexpr uint32 BIT_EINT4567 = 1u << 21;
inline constexpr uint32 BIT_EINT3 = 1u << 22;
inline constexpr uint32 BIT_EINT2 = 1u << 23;
inline constexpr uint32 BIT_EINT1 = 1u << 24;
inline constexpr uint32 BIT_EINT0 = 1u << 25;
inline constexpr uint32 BIT_GLOBAL = 1u << 26;

// ---- LCD controller ---------------------------------------------------------------------------
inline constexpr reg32 LCDCON1{0x01f00000};   // LINECNT, CLKVAL, pulse widths, mode, ENVID
inline constexpr reg32 LCDCON2{0x01f00004};   // LINEBLANK, HOZVAL, LINEVAL
inline constexpr reg32 LCDSADDR1{0x01f00008}; // MODESEL, LCDBANK, LCDBASEU
inline constexpr reg32 LCDSADDR2{0x01f0000c}; // BSWP, MVAL, LCDBASEL
inline constexpr reg32 LCDSADDR3{0x01f00010}; // OFFSIZE, PAGEWIDTH
inline constexpr reg32 REDLUT{0x01f00014};    // colour lookup tables
inline constexpr reg32 GREENLUT{0x01f00018};
inline constexpr reg32 BLUELUT{0x01f0001c};
inline constexpr reg32 DP1_2{0x01f00020};     // dither patterns, one per duty cycle
inline constexpr reg32 DP4_7{0x01f00024};
inline constexpr reg32 DP3_5{0x01f00028};
inline constexpr reg32 DP2_3{0x01f0002c};
inline constexpr reg32 DP5_7{0x01f00030};
inline constexpr reg32 DP3_4{0x01f00034};
inline constexpr reg32 DP4_5{0x01f00038};
inline constexpr reg32 DP6_7{0x01f0003c};
inline constexpr reg32 LCDCON3{0x01f00040};   // self-refresh
inline constexpr reg32 DITHMODE{0x01f00044};  // dithering mode
inline constexpr uint32 LCDCON1_ENVID = 1 << 0;  // video output and LCD DMA on

// ---- Bridge DMA -------------------------------------------------------------------------------
inline constexpr reg32 BDCON0{0x01f80000};    // control and status
inline constexpr reg32 BDISRC0{0x01f80004};   // data size, source step, source address
inline constexpr reg32 BDIDES0{0x01f80008};   // direction, destination step, destination address
inline constexpr reg32 BDICNT0{0x01f8000c};   // request source, modes, interrupt, auto-reload, enable, count
inline constexpr reg32 BDCSRC0{0x01f80010};   // current source
inline constexpr reg32 BDCDES0{0x01f80014};   // current destination
inline constexpr reg32 BDCCNT0{0x01f80018};   // current count
inline constexpr reg32 BDCON1{0x01f80020};
inline constexpr reg32 BDISRC1{0x01f80024};
inline constexpr reg32 BDIDES1{0x01f80028};
inline constexpr reg32 BDICNT1{0x01f8002c};
inline constexpr reg32 BDCSRC1{0x01f80030};
inline constexpr reg32 BDCDES1{0x01f80034};
inline constexpr reg32 BDCCNT1{0x01f80038};
// Fields of BDISRC0/1, BDIDES0/1 and BDICNT0/1.
inline constexpr field_t BDISRC_DST{30, 2};     // size of a transfer unit: 0 byte, 1 half-word, 2 word
inline constexpr field_t BDISRC_DAL{28, 2};     // source address step, a BDMA_STEP_ code
inline constexpr field_t BDISRC_ISADDR{0, 28};  // initial source address
inline constexpr field_t BDIDES_TDM{30, 2};     // transfer direction, a BDIDES_ code
inline constexpr field_t BDIDES_DAS{28, 2};     // destination address step, a BDMA_STEP_ code
inline constexpr field_t BDIDES_IDADDR{0, 28};  // initial destination address
inline constexpr field_t BDICNT_QSC{30, 2};     // request source
inline constexpr field_t BDICNT_TMD{26, 2};     // protocol: handshake, single step, on demand, whole service
inline constexpr field_t BDICNT_INTS{22, 2};    // 0 polling, 3 interrupt at terminal count
inline constexpr field_t BDICNT_AR{21, 1};      // auto-reload at terminal count
inline constexpr field_t BDICNT_EN{20, 1};      // channel enable
inline constexpr field_t BDICNT_ICNT{0, 20};    // initial count, in bytes
inline constexpr uint32 BDISRC_HALFWORD = 1;
inline constexpr uint32 BDMA_STEP_INCREMENT = 1;
inline constexpr uint32 BDMA_STEP_DECREMENT = 2;
inline constexpr uint32 BDMA_STEP_FIXED = 3;
inline constexpr uint32 BDIDES_M2IO = 1;        // memory to peripheral
inline constexpr uint32 BDIDES_IO2M = 2;        // peripheral to memory
inline constexpr uint32 BDICNT_QSC_IIS = 1;
inline constexpr uint32 BDICNT_TMD_SINGLE_STEP = 1;
inline constexpr uint32 BDICNT_INTS_POLLING = 0;
inline constexpr uint32 BDICNT_INTS_TERMINAL_COUNT = 3;
inline constexpr uint32 BDICNT_ENABLE = BDICNT_EN.bits(1);

#endif  // __cplusplus
#endif
