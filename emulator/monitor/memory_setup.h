// The memory controller as the board's ROM monitor leaves it before it enters the firmware:
// what a start-up for this board sets (16-bit flash on bank 0, 16-bit SDRAM on bank 6, MCLK at
// 64 MHz). The board writes these at every reset, after the chip's reset values, outside the
// monitor's instructions, so the fixed timing runs exactly the instructions it always ran.
//
// How sure each value is, in the style of the board facts: [I] inferred (reconstructed from the
// register layout in the style of the chip maker's sample start-up code; no start-up source of
// this board was read), [R] remembered from the chip's manual.
#pragma once

#include <cstdint>

namespace tarvo::monitor {

struct MemorySetup {
    std::uint32_t offset, value;
};

inline constexpr MemorySetup kMemorySetup[] = {
    {0x00, 0x11111110},  // BWSCON: banks 1-7 16 bits wide, no nWAIT, no UB/LB [I]
    {0x04, 0x00000700},  // BANKCON0: the flash at Tacc = 14 cycles, the reset value, safe at 64 MHz [I]
    {0x08, 0x00000700},  // BANKCON1-5: the seven-segment latch, the keypad and free banks at the
    {0x0c, 0x00000700},  //   reset value [I]
    {0x10, 0x00000700}, {0x14, 0x00000700},
    {0x18, 0x00000700}, {0x1c, 0x00018000},  // BANKCON6: SDRAM, Trcd = 2 clocks, 8 column bits [I]
    {0x20, 0x00018000},                      // BANKCON7: the same [I]
    {0x24, 0x0080041b},                      // REFRESH: on, Trp = 2, Trc = 4 clocks, 15.6 us rows at 64 MHz [I]
    {0x28, 0x00000016},                      // BANKSIZE: 8 MB banks, SDRAM clock only while accessed [I]
    {0x2c, 0x00000020},                      // MRSRB6: CAS latency 2 [I]
    {0x30, 0x00000020},                      // MRSRB7: the same [I]
};

}  // namespace tarvo::monitor
