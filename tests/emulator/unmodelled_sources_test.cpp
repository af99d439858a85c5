// Unmasking an interrupt source that no model on the board raises is reported, once a source:
// a firmware waiting for such an interrupt would otherwise wait in silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "devices/interrupt_sources.h"

namespace tarvo {
namespace {

constexpr std::uint32_t INTMSK = 0x01e0000c;

TEST(UnmodelledSources, EachSourceWithoutAModelIsReportedOnceWhenUnmasked) {
    Board board;
    board.device_write(INTMSK, 0);  // everything unmasked
    board.device_write(INTMSK, 0x07ffffff);
    board.device_write(INTMSK, 0);
    const std::vector<std::string> want = {
        "interrupt controller: INTMSK unmasks ADC (bit 0), which nothing on this board raises",
        "interrupt controller: INTMSK unmasks SIO (bit 4), which nothing on this board raises",
        "interrupt controller: INTMSK unmasks IIC (bit 5), which nothing on this board raises",
        "interrupt controller: INTMSK unmasks ZDMA1 (bit 18), which nothing on this board raises",
        "interrupt controller: INTMSK unmasks ZDMA0 (bit 19), which nothing on this board raises",
    };
    EXPECT_EQ(board.warnings(), want);
}

TEST(UnmodelledSources, SourcesWithAModelAreUnmaskedSilently) {
    Board board;
    board.device_write(INTMSK, mask_of(IrqSource::Zdma0) | mask_of(IrqSource::Zdma1) | mask_of(IrqSource::Iic) |
                                   mask_of(IrqSource::Sio) | mask_of(IrqSource::Adc));
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

}  // namespace
}  // namespace tarvo
