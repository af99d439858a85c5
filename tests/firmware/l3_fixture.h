// A test bench board with ports A and B as start-up leaves them for the L3 bus: every data bit
// 1, PA9 (L3DATA), PB4 (L3MODE), PB5 (L3CLOCK) and the LED pins PB9, PB10 outputs.
#pragma once

#include "testbench.h"

namespace tarvo::test {

class L3BusTest : public TestbenchTest {
protected:
    static constexpr std::uint32_t PCONA = 0x01d20000, PDATA = 0x01d20004, PCONB = 0x01d20008, PDATB = 0x01d2000c;
    void SetUp() override {
        TestbenchTest::SetUp();
        board.device_write(PDATA, 0x3ff);
        board.device_write(PCONA, 0xfe);
        board.device_write(PDATB, 0x7ff);
        board.device_write(PCONB, 0x14f);
    }
};

}  // namespace tarvo::test
