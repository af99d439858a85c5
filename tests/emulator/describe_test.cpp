// The board's description comes from the parts themselves: every device on the bus with its
// registers, and the chip's registers that no model answers.
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/describe.h"

namespace tarvo {
namespace {

TEST(Describe, ListsTheMemoryMapEveryDeviceAndItsRegisters) {
    Board board;
    std::string text = describe_board(board);
    for (const char *want :
         {"Memory map", "0x0c000000-0x0c7fffff  RAM", "UART0 at 0x01d00000-0x01d0002f", "PWM timers at 0x01d50000",
          "TCON", "EXTINTPND", "w1c 0x0000000f", "Chip registers no model answers", "Chip devices no model answers",
          "ADC at 0x01d40000", "ZDMA0 at 0x01e80000",
          "keypad at 0x06000000-0x0600001f\n    a byte read selects every row"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    for (const auto &w : board.bus().windows())
        EXPECT_NE(text.find(std::string(w.device->name()) + " at "), std::string::npos) << w.device->name();
}

}  // namespace
}  // namespace tarvo
