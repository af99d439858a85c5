// Where everything is on the board: memory, the chip's registers and the devices on the external
// bus. The board's assembly, the device models' tests and the debugger's memory map all take
// their addresses from here; a test checks every register against the firmware's own header, so
// the two sides are written independently and still cannot drift apart.
#pragma once

#include <cstdint>

namespace tarvo::map {

// ---- Memory --------------------------------------------------------------------------------
inline constexpr std::uint32_t kRomBase = 0x00000000, kRomSize = 2u << 20;
// RAM runs from 0x0c000000 up to, but not including, 0x0c800000, since 8u << 20 is 0x800000 bytes.
// The unsigned literal keeps the shift and sums with the base in unsigned arithmetic, and base
// plus size still fits in 32 bits. Counted in steps of 0x02000000, the bank spacing that the latch
// and keypad addresses below also fit, this base is the start of bank 6.
inline constexpr std::uint32_t kRamBase = 0x0c000000, kRamSize = 8u << 20;
// 8u << 10 is 0x2000, so this memory ends just before 0x10002000. It lies above the other
// addresses given here, clear of the RAM, whose last byte is at 0x0c7fffff. Board::memory_regions
// puts it last, after ROM and RAM, and a save state numbers its pages straight through the three,
// so this region's page numbers depend on the sizes of the two before it.
inline constexpr std::uint32_t kSramBase = 0x10000000, kSramSize = 8u << 10;  // the cache's RAM

// ---- Device bases --------------------------------------------------------------------------
inline constexpr std::uint32_t kSysConfigBase = 0x01c00000;   // system configuration
// Holds a single register, SBUSCON, at offset 0, so base and register share the address
// 0x01c40000. The first three blocks stand 0x40000 apart, but the later ones keep no common
// spacing, so a base has to be written out and cannot be worked out from its place in the list.
inline constexpr std::uint32_t kBusConfigBase = 0x01c40000;   // system bus
// Thirteen words without a gap, from BWSCON at offset 0 to MRSRB7 at 0x30. The bank registers
// follow a rule: BANKCONn is at 0x04 + 4 * n, so BANKCON6 is at 0x04 + 0x18 = 0x1c, address
// 0x01c8001c. The bus's costs follow from these registers, which is why Board::restore_machine
// calls timing_changed only after every part has been restored.
inline constexpr std::uint32_t kMemConBase = 0x01c80000;      // memory controller
// Eleven words, from ULCON0 at offset 0 to UBRDIV0 at 0x28. Sending and receiving use two
// different addresses: UTXH0 is at 0x01d00020 and URXH0 at 0x01d00024.
inline constexpr std::uint32_t kUart0Base = 0x01d00000;       // UART0
// The same layout as UART0, moved up by 0x4000: a UART1 register is the UART0 register's address
// plus that distance, as UTXH1 at 0x01d04020 shows against UTXH0 at 0x01d00020. The two lists of
// offsets below must stay equal for this to hold, so an offset changed for one UART has to be
// changed for the other.
inline constexpr std::uint32_t kUart1Base = 0x01d04000;       // UART1
// Five words, from IISCON at offset 0 to IISFIF at 0x10. IISMOD, at 0x01d18004, holds the bit 5
// that the waveforms' description names for the polarity of the word clock: it makes the left half
// of each frame high instead of low.
inline constexpr std::uint32_t kIisBase = 0x01d18000;         // IIS
// The step from port to port is not constant. Ports A and B have two registers each, so B starts
// at 0x08 and C at 0x10; C to G also have a PUP register and take 0x0c each, which puts PCONG at
// 0x10 + 4 * 0x0c = 0x40. Three registers that belong to no single port follow, ending with
// EXTINTPND at 0x01d20054. The waveforms read the LEDs again on writes to port B, whose registers
// are at 0x01d20008 and 0x01d2000c.
inline constexpr std::uint32_t kPortsBase = 0x01d20000;       // I/O ports
// Three words: WTCON, WTDAT and WTCNT, the last at 0x01d30008. Note the order, with the data
// register before the counter; the PWM timers below likewise put their buffer registers before the
// count that is read back.
inline constexpr std::uint32_t kWatchdogBase = 0x01d30000;    // watchdog
// After three shared registers, timers 0 to 4 take three words each, so TCNTBn is at 0x0c + 0x0c *
// n: timer 4 starts at 0x0c + 0x30 = 0x3c. Timer 5 has no compare register. Its TCNTB5 still fits
// the rule at 0x48, but TCNTO5 comes straight after it at 0x4c, where the rule for the other
// timers, 0x14 + 0x0c * n, would give 0x50.
inline constexpr std::uint32_t kTimersBase = 0x01d50000;      // PWM timers
// This base is not at a round address: it already includes 0x40, so the offsets below count from
// RTCCON, and RTCALM at offset 0x10 is 0x01d70050. No register is named between those two. From
// seconds to day, a BCD register is 0x1c above its alarm register, as BCDSEC at 0x30 over ALMSEC
// at 0x14. BCDDATE has no alarm partner, so for month and year the distance grows to 0x20.
inline constexpr std::uint32_t kRtcBase = 0x01d70040;         // real-time clock
// Four words, from PLLCON at offset 0 to LOCKTIME at 0x0c, address 0x01d8000c. The base is 0x10000
// above the 0x01d70000 that the real-time clock's base is counted from, so the two blocks stay
// apart even though that clock's registers reach up to 0x01d7008c.
inline constexpr std::uint32_t kClockPowerBase = 0x01d80000;  // clock and power
// The registers from INTCON to I_ISPC follow one another word by word, up to offset 0x24. INTPND,
// at 0x01e00004, is the one whose bits the waveforms show as the sources' requests, one signal for
// each bit.
inline constexpr std::uint32_t kIntcBase = 0x01e00000;        // interrupt controller
// Offsets do not follow the numbers in the names. LCDCON1 and LCDCON2 open the block, but LCDCON3
// comes after the lookup tables and the DP registers, at 0x40. The DP registers themselves run
// DP1_2, DP4_7, DP3_5 and so on, in no numeric order, so an address here has to be taken by name
// and not computed. DITHMODE ends the block at 0x01f00044.
inline constexpr std::uint32_t kLcdBase = 0x01f00000;         // LCD controller
// Two channels, 0x20 apart: a channel 1 register is its channel 0 partner plus 0x20, as BDCCNT0 at
// 0x18 and BDCCNT1 at 0x38. Each channel names seven words, 0x1c bytes, so the word at offset 0x1c
// has no name and a loop over the channels must step by 0x20 rather than by the registers' total
// size.
inline constexpr std::uint32_t kBdmaBase = 0x01f80000;        // bridge DMA
// An external device and not a register of the chip, so it has a base here but no entry in the
// register list below. It lies 0x140000 into bank 1, which starts at 0x02000000. The latch is
// active low: a bit written as 0 lights its segment, so 0xff leaves the digit dark.
inline constexpr std::uint32_t kSegsBase = 0x02140000;        // seven-segment latch (bank 1)
// The address of a read chooses the rows: address bits 4 to 1 drive the four row lines, 0
// selecting a row. To select only the row on bit 1, those lines are 1110 and the address is this
// base plus 0x1c; the base itself selects all four rows at once, and plus 0x1e selects none. This
// relies on the low five bits of the base being 0, so that offset bits and address bits agree.
// Like the latch, it has no entry in the register list.
inline constexpr std::uint32_t kKeypadBase = 0x06000000;      // keypad matrix (bank 3)

// ---- Registers, by their names in the chip's manual -----------------------------------------
#define TARVO_CHIP_REGISTERS(X)                                                                                        \
    /* system configuration */                                                                                         \
    X(SYSCFG, kSysConfigBase + 0x00)                                                                                   \
    X(NCACHBE0, kSysConfigBase + 0x04)                                                                                 \
    X(NCACHBE1, kSysConfigBase + 0x08)                                                                                 \
    /* system bus */                                                                                                   \
    X(SBUSCON, kBusConfigBase + 0x00)                                                                                  \
    /* memory controller */                                                                                            \
    X(BWSCON, kMemConBase + 0x00)                                                                                      \
    X(BANKCON0, kMemConBase + 0x04)                                                                                    \
    X(BANKCON1, kMemConBase + 0x08)                                                                                    \
    X(BANKCON2, kMemConBase + 0x0c)                                                                                    \
    X(BANKCON3, kMemConBase + 0x10)                                                                                    \
    X(BANKCON4, kMemConBase + 0x14)                                                                                    \
    X(BANKCON5, kMemConBase + 0x18)                                                                                    \
    X(BANKCON6, kMemConBase + 0x1c)                                                                                    \
    X(BANKCON7, kMemConBase + 0x20)                                                                                    \
    X(REFRESH, kMemConBase + 0x24)                                                                                     \
    X(BANKSIZE, kMemConBase + 0x28)                                                                                    \
    X(MRSRB6, kMemConBase + 0x2c)                                                                                      \
    X(MRSRB7, kMemConBase + 0x30)                                                                                      \
    /* UART0 */                                                                                                        \
    X(ULCON0, kUart0Base + 0x00)                                                                                       \
    X(UCON0, kUart0Base + 0x04)                                                                                        \
    X(UFCON0, kUart0Base + 0x08)                                                                                       \
    X(UMCON0, kUart0Base + 0x0c)                                                                                       \
    X(UTRSTAT0, kUart0Base + 0x10)                                                                                     \
    X(UERSTAT0, kUart0Base + 0x14)                                                                                     \
    X(UFSTAT0, kUart0Base + 0x18)                                                                                      \
    X(UMSTAT0, kUart0Base + 0x1c)                                                                                      \
    X(UTXH0, kUart0Base + 0x20)                                                                                        \
    X(URXH0, kUart0Base + 0x24)                                                                                        \
    X(UBRDIV0, kUart0Base + 0x28)                                                                                      \
    /* UART1 */                                                                                                        \
    X(ULCON1, kUart1Base + 0x00)                                                                                       \
    X(UCON1, kUart1Base + 0x04)                                                                                        \
    X(UFCON1, kUart1Base + 0x08)                                                                                       \
    X(UMCON1, kUart1Base + 0x0c)                                                                                       \
    X(UTRSTAT1, kUart1Base + 0x10)                                                                                     \
    X(UERSTAT1, kUart1Base + 0x14)                                                                                     \
    X(UFSTAT1, kUart1Base + 0x18)                                                                                      \
    X(UMSTAT1, kUart1Base + 0x1c)                                                                                      \
    X(UTXH1, kUart1Base + 0x20)                                                                                        \
    X(URXH1, kUart1Base + 0x24)                                                                                        \
    X(UBRDIV1, kUart1Base + 0x28)                                                                                      \
    /* IIS */                                                                                                          \
    X(IISCON, kIisBase + 0x00)                                                                                         \
    X(IISMOD, kIisBase + 0x04)                                                                                         \
    X(IISPSR, kIisBase + 0x08)                                                                                         \
    X(IISFCON, kIisBase + 0x0c)                                                                                        \
    X(IISFIF, kIisBase + 0x10)                                                                                         \
    /* I/O ports */                                                                                                    \
    X(PCONA, kPortsBase + 0x00)                                                                                        \
    X(PDATA, kPortsBase + 0x04)                                                                                        \
    X(PCONB, kPortsBase + 0x08)                                                                                        \
    X(PDATB, kPortsBase + 0x0c)                                                                                        \
    X(PCONC, kPortsBase + 0x10)                                                                                        \
    X(PDATC, kPortsBase + 0x14)                                                                                        \
    X(PUPC, kPortsBase + 0x18)                                                                                         \
    X(PCOND, kPortsBase + 0x1c)                                                                                        \
    X(PDATD, kPortsBase + 0x20)                                                                                        \
    X(PUPD, kPortsBase + 0x24)                                                                                         \
    X(PCONE, kPortsBase + 0x28)                                                                                        \
    X(PDATE, kPortsBase + 0x2c)                                                                                        \
    X(PUPE, kPortsBase + 0x30)                                                                                         \
    X(PCONF, kPortsBase + 0x34)                                                                                        \
    X(PDATF, kPortsBase + 0x38)                                                                                        \
    X(PUPF, kPortsBase + 0x3c)                                                                                         \
    X(PCONG, kPortsBase + 0x40)                                                                                        \
    X(PDATG, kPortsBase + 0x44)                                                                                        \
    X(PUPG, kPortsBase + 0x48)                                                                                         \
    X(SPUCR, kPortsBase + 0x4c)                                                                                        \
    X(EXTINT, kPortsBase + 0x50)                                                                                       \
    X(EXTINTPND, kPortsBase + 0x54)                                                                                    \
    /* watchdog */                                                                                                     \
    X(WTCON, kWatchdogBase + 0x00)                                                                                     \
    X(WTDAT, kWatchdogBase + 0x04)                                                                                     \
    X(WTCNT, kWatchdogBase + 0x08)                                                                                     \
    /* PWM timers */                                                                                                   \
    X(TCFG0, kTimersBase + 0x00)                                                                                       \
    X(TCFG1, kTimersBase + 0x04)                                                                                       \
    X(TCON, kTimersBase + 0x08)                                                                                        \
    X(TCNTB0, kTimersBase + 0x0c)                                                                                      \
    X(TCMPB0, kTimersBase + 0x10)                                                                                      \
    X(TCNTO0, kTimersBase + 0x14)                                                                                      \
    X(TCNTB1, kTimersBase + 0x18)                                                                                      \
    X(TCMPB1, kTimersBase + 0x1c)                                                                                      \
    X(TCNTO1, kTimersBase + 0x20)                                                                                      \
    X(TCNTB2, kTimersBase + 0x24)                                                                                      \
    X(TCMPB2, kTimersBase + 0x28)                                                                                      \
    X(TCNTO2, kTimersBase + 0x2c)                                                                                      \
    X(TCNTB3, kTimersBase + 0x30)                                                                                      \
    X(TCMPB3, kTimersBase + 0x34)                                                                                      \
    X(TCNTO3, kTimersBase + 0x38)                                                                                      \
    X(TCNTB4, kTimersBase + 0x3c)                                                                                      \
    X(TCMPB4, kTimersBase + 0x40)                                                                                      \
    X(TCNTO4, kTimersBase + 0x44)                                                                                      \
    X(TCNTB5, kTimersBase + 0x48)                                                                                      \
    X(TCNTO5, kTimersBase + 0x4c)                                                                                      \
    /* real-time clock */                                                                                              \
    X(RTCCON, kRtcBase + 0x00)                                                                                         \
    X(RTCALM, kRtcBase + 0x10)                                                                                         \
    X(ALMSEC, kRtcBase + 0x14)                                                                                         \
    X(ALMMIN, kRtcBase + 0x18)                                                                                         \
    X(ALMHOUR, kRtcBase + 0x1c)                                                                                        \
    X(ALMDAY, kRtcBase + 0x20)                                                                                         \
    X(ALMMON, kRtcBase + 0x24)                                                                                         \
    X(ALMYEAR, kRtcBase + 0x28)                                                                                        \
    X(RTCRST, kRtcBase + 0x2c)                                                                                         \
    X(BCDSEC, kRtcBase + 0x30)                                                                                         \
    X(BCDMIN, kRtcBase + 0x34)                                                                                         \
    X(BCDHOUR, kRtcBase + 0x38)                                                                                        \
    X(BCDDAY, kRtcBase + 0x3c)                                                                                         \
    X(BCDDATE, kRtcBase + 0x40)                                                                                        \
    X(BCDMON, kRtcBase + 0x44)                                                                                         \
    X(BCDYEAR, kRtcBase + 0x48)                                                                                        \
    X(TICNT, kRtcBase + 0x4c)                                                                                          \
    /* clock and power */                                                                                              \
    X(PLLCON, kClockPowerBase + 0x00)                                                                                  \
    X(CLKCON, kClockPowerBase + 0x04)                                                                                  \
    X(CLKSLOW, kClockPowerBase + 0x08)                                                                                 \
    X(LOCKTIME, kClockPowerBase + 0x0c)                                                                                \
    /* interrupt controller */                                                                                         \
    X(INTCON, kIntcBase + 0x00)                                                                                        \
    X(INTPND, kIntcBase + 0x04)                                                                                        \
    X(INTMOD, kIntcBase + 0x08)                                                                                        \
    X(INTMSK, kIntcBase + 0x0c)                                                                                        \
    X(I_PSLV, kIntcBase + 0x10)                                                                                        \
    X(I_PMST, kIntcBase + 0x14)                                                                                        \
    X(I_CSLV, kIntcBase + 0x18)                                                                                        \
    X(I_CMST, kIntcBase + 0x1c)                                                                                        \
    X(I_ISPR, kIntcBase + 0x20)                                                                                        \
    X(I_ISPC, kIntcBase + 0x24)                                                                                        \
    X(F_ISPR, kIntcBase + 0x3c)                                                                                        \
    X(F_ISPC, kIntcBase + 0x40)                                                                                        \
    /* LCD controller */                                                                                               \
    X(LCDCON1, kLcdBase + 0x00)                                                                                        \
    X(LCDCON2, kLcdBase + 0x04)                                                                                        \
    X(LCDSADDR1, kLcdBase + 0x08)                                                                                      \
    X(LCDSADDR2, kLcdBase + 0x0c)                                                                                      \
    X(LCDSADDR3, kLcdBase + 0x10)                                                                                      \
    X(REDLUT, kLcdBase + 0x14)                                                                                         \
    X(GREENLUT, kLcdBase + 0x18)                                                                                       \
    X(BLUELUT, kLcdBase + 0x1c)                                                                                        \
    X(DP1_2, kLcdBase + 0x20)                                                                                          \
    X(DP4_7, kLcdBase + 0x24)                                                                                          \
    X(DP3_5, kLcdBase + 0x28)                                                                                          \
    X(DP2_3, kLcdBase + 0x2c)                                                                                          \
    X(DP5_7, kLcdBase + 0x30)                                                                                          \
    X(DP3_4, kLcdBase + 0x34)                                                                                          \
    X(DP4_5, kLcdBase + 0x38)                                                                                          \
    X(DP6_7, kLcdBase + 0x3c)                                                                                          \
    X(LCDCON3, kLcdBase + 0x40)                                                                                        \
    X(DITHMODE, kLcdBase + 0x44)                                                                                       \
    /* bridge DMA */                                                                                                   \
    X(BDCON0, kBdmaBase + 0x00)                                                                                        \
    X(BDISRC0, kBdmaBase + 0x04)                                                                                       \
    X(BDIDES0, kBdmaBase + 0x08)                                                                                       \
    X(BDICNT0, kBdmaBase + 0x0c)                                                                                       \
    X(BDCSRC0, kBdmaBase + 0x10)                                                                                       \
    X(BDCDES0, kBdmaBase + 0x14)                                                                                       \
    X(BDCCNT0, kBdmaBase + 0x18)                                                                                       \
    X(BDCON1, kBdmaBase + 0x20)                                                                                        \
    X(BDISRC1, kBdmaBase + 0x24)                                                                                       \
    X(BDIDES1, kBdmaBase + 0x28)                                                                                       \
    X(BDICNT1, kBdmaBase + 0x2c)                                                                                       \
    X(BDCSRC1, kBdmaBase + 0x30)                                                                                       \
    X(BDCDES1, kBdmaBase + 0x34)                                                                                       \
    X(BDCCNT1, kBdmaBase + 0x38)

// Turns one entry of the list into a constant of that name. The semicolon is part of the macro
// because the list puts no separator between its entries. Being inline, the constants can stand in
// a header included from many sources and still be one definition each. A macro of the same name
// defined before this header, as a firmware header might have for a register, would replace the
// name here and break the declaration.
#define TARVO_DEFINE_REGISTER(name, address) inline constexpr std::uint32_t name = address;
// The entry X(UTXH1, kUart1Base + 0x20) becomes a constant UTXH1 worth 0x01d04020. The bases have
// to be declared above this line, since the sums are evaluated here. A register added to the list
// gets its constant and its entry in kRegisters together, and a name used twice fails to compile
// at this point.
TARVO_CHIP_REGISTERS(TARVO_DEFINE_REGISTER)
#undef TARVO_DEFINE_REGISTER

struct NamedRegister {
    // Points at a string literal made from the entry's name, which lives as long as the program:
    // nothing has to free it, and the pointer may be kept. Compare the text and not the pointer
    // when looking a register up by name.
    const char *name;
    // The full address on the bus, not an offset into the device. The devices describe their
    // registers by offset, so subtract the device's base before matching the two: INTPND is
    // 0x01e00004 here and 0x04 within its controller.
    std::uint32_t address;
};
// The # makes the name a string exactly as it is spelled in the list, so text and constant cannot
// differ. The comma after each entry also follows the last one, which a braced initializer allows.
#define TARVO_NAME_REGISTER(name, address) {#name, address},
// The same list expanded a second time, now as data that can be searched while the program runs.
// Entries keep the list's order, which is by rising address with no address twice; keep new
// registers in their place so that this stays true. The array has no stated size and grows with
// the list. It covers the chip's registers only, so looking up kSegsBase or kKeypadBase finds
// nothing.
inline constexpr NamedRegister kRegisters[] = {TARVO_CHIP_REGISTERS(TARVO_NAME_REGISTER)};
#undef TARVO_NAME_REGISTER

}  // namespace tarvo::map
