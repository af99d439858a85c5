// The interrupt controller's sources, by their bit in INTPND, INTMSK, INTMOD and the in-service
// registers, with the names the chip's manual gives them. Everything that wires, names or
// counts a source takes it from here; a test checks the list against the BSP's BIT_ constants.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

enum class IrqSource : std::uint8_t {
    Adc,
    Rtc,
    Utxd1,
    Utxd0,
    Sio,
    Iic,
    Urxd1,
    Urxd0,
    Timer5,
    Timer4,
    Timer3,
    Timer2,
    Timer1,
    Timer0,
    Uerr01,
    Wdt,
    Bdma1,
    Bdma0,
    Zdma1,
    Zdma0,
    Tick,
    Eint4567,
    Eint3,
    Eint2,
    Eint1,
    Eint0,
};

inline constexpr unsigned kIrqSourceCount = 26;

struct IrqSourceName {
    IrqSource source;
    const char *name;
};

// In bit order: entry n is the source at bit n.
inline constexpr std::array<IrqSourceName, kIrqSourceCount> kIrqSources = {{
    {IrqSource::Adc, "ADC"},           {IrqSource::Rtc, "RTC"},       {IrqSource::Utxd1, "UTXD1"},
    {IrqSource::Utxd0, "UTXD0"},       {IrqSource::Sio, "SIO"},       {IrqSource::Iic, "IIC"},
    {IrqSource::Urxd1, "URXD1"},       {IrqSource::Urxd0, "URXD0"},   {IrqSource::Timer5, "TIMER5"},
    {IrqSource::Timer4, "TIMER4"},     {IrqSource::Timer3, "TIMER3"}, {IrqSource::Timer2, "TIMER2"},
    {IrqSource::Timer1, "TIMER1"},     {IrqSource::Timer0, "TIMER0"}, {IrqSource::Uerr01, "UERR01"},
    {IrqSource::Wdt, "WDT"},           {IrqSource::Bdma1, "BDMA1"},   {IrqSource::Bdma0, "BDMA0"},
    {IrqSource::Zdma1, "ZDMA1"},       {IrqSource::Zdma0, "ZDMA0"},   {IrqSource::Tick, "TICK"},
    {IrqSource::Eint4567, "EINT4567"}, {IrqSource::Eint3, "EINT3"},   {IrqSource::Eint2, "EINT2"},
    {IrqSource::Eint1, "EINT1"},       {IrqSource::Eint0, "EINT0"},
}};

constexpr unsigned bit_of(IrqSource source) { return static_cast<unsigned>(source); }
constexpr std::uint32_t mask_of(IrqSource source) { return 1u << bit_of(source); }

// Every source's bit.
inline constexpr std::uint32_t kAllIrqSources = (1u << kIrqSourceCount) - 1u;

// The manual's name of the source at `bit`, or "?" for a bit no source has.
constexpr const char *irq_source_name(unsigned bit) { return bit < kIrqSourceCount ? kIrqSources[bit].name : "?"; }

// Timer n's source (timer 0 at bit 13 down to timer 5 at bit 8).
constexpr IrqSource timer_source(unsigned n) { return static_cast<IrqSource>(bit_of(IrqSource::Timer0) - n); }

namespace detail {
constexpr bool in_bit_order() {
    for (unsigned bit = 0; bit < kIrqSourceCount; ++bit)
        if (bit_of(kIrqSources[bit].source) != bit)
            return false;
    return bit_of(IrqSource::Eint0) + 1 == kIrqSourceCount;
}
}  // namespace detail
static_assert(detail::in_bit_order(), "kIrqSources must list the sources in bit order");

}  // namespace tarvo
