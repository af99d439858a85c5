// The bridge DMA model feeding the IIS: units, steps, counts, reload, the end interrupt.
#include <gtest/gtest.h>

#include <vector>

#include "board.h"
#include "devices/codec.h"
#include "devices/iis.h"
#include "devices/intc.h"
#include "devices/sound_output.h"

namespace tarvo {
namespace {

constexpr std::uint32_t IISCON = 0x01d18000, IISMOD = 0x01d18004, IISPSR = 0x01d18008, IISFCON = 0x01d1800c;
constexpr std::uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, PCONC = 0x01d20010, PCONE = 0x01d20028;
constexpr std::uint32_t BDMA0 = 0x01f80000, BDMA1 = 0x01f80020;
constexpr std::uint32_t BDCON = 0x00, BDISRC = 0x04, BDIDES = 0x08, BDICNT = 0x0c, BDCSRC = 0x10, BDCDES = 0x14,
                        BDCCNT = 0x18;
constexpr std::uint32_t kIisFifo = 0x01d18010;
constexpr std::uint32_t kBuffer = 0x0c200000;
constexpr std::uint32_t kHalfwordsIncrementing = 0x50000000, kToIisFifo = 0x71d18010;
constexpr std::uint32_t kFromIisFifo = 0x71d18010, kToMemoryIncrementing = 0x90000000;
constexpr std::uint32_t kRequestIis = 0x44000000, kInterruptAtEnd = 0x00c00000, kAutoReload = 1u << 21,
                        kEnable = 1u << 20;
constexpr Time kFrame = 32 * kMicrosecond;

// Frame k of the test buffer: left k + 1, right -(k + 1).
StereoFrame pattern(unsigned k) {
    auto v = static_cast<std::int16_t>(k + 1);
    return {v, static_cast<std::int16_t>(-v)};
}

class BdmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.device_write(PLLCON, 0x38021);
        board.device_write(PCONC, 0xff);
        board.device_write(PCONE, 0x20000);
        board.device_write(IISPSR, 0x77);
        board.device_write(IISFCON, 0xf00);  // both FIFOs, by DMA
        board.device_write(IISMOD, 0x89);    // transmit
        board.sound().set_listener([this](std::int16_t l, std::int16_t r) { heard.push_back({l, r}); });
        for (unsigned k = 0; k < 256; ++k) {
            board.write16(kBuffer + 4 * k, static_cast<std::uint16_t>(pattern(k).left));
            board.write16(kBuffer + 4 * k + 2, static_cast<std::uint16_t>(pattern(k).right));
        }
    }
    void reg(std::uint32_t channel, std::uint32_t offset, std::uint32_t value) {
        board.device_write(channel + offset, value);
    }
    std::uint32_t reg(std::uint32_t channel, std::uint32_t offset) { return board.device_read(channel + offset); }
    // A channel from the buffer to IISFIF; `control` adds to the IIS request source.
    void play(std::uint32_t channel, std::uint32_t bytes, std::uint32_t control) {
        reg(channel, BDISRC, kBuffer | kHalfwordsIncrementing);
        reg(channel, BDIDES, kToIisFifo);
        reg(channel, BDICNT, kRequestIis | control | bytes);
        reg(channel, BDICNT, kRequestIis | control | bytes | kEnable);
    }
    void start_iis(std::uint32_t con = 0x23) { board.device_write(IISCON, con); }
    void advance(Time t) {
        board.scheduler().run_until(board.now() + t);
        board.iis().catch_up();
    }
    unsigned tx_count() { return (board.device_read(IISFCON) >> 4) & 0xf; }

    Board board;
    std::vector<StereoFrame> heard;
};

TEST_F(BdmaTest, EnablingLoadsTheCurrentRegistersAndIisRequestsFillTheFifo) {
    board.device_write(IISCON, 0x22);  // transmit DMA requests, interface stopped
    play(BDMA0, 64, 0);
    EXPECT_EQ(tx_count(), 8u);
    EXPECT_EQ(board.read32(kBuffer) & 0xffff, 1u);
    EXPECT_EQ(reg(BDMA0, BDCSRC), kBuffer + 16) << "eight halfwords moved";
    EXPECT_EQ(reg(BDMA0, BDCDES), kIisFifo) << "fixed destination";
    EXPECT_EQ(reg(BDMA0, BDCCNT), 48u);
    EXPECT_EQ(reg(BDMA0, BDCON), 0x10u) << "running";
}

TEST_F(BdmaTest, NoRequestsWithoutTheIisDmaEnables) {
    for (auto [con, fcon] : {std::pair{0x02u, 0xf00u}, std::pair{0x22u, 0x300u}}) {
        board.reset();
        SetUp();
        board.device_write(IISFCON, fcon);
        board.device_write(IISCON, con);
        play(BDMA0, 64, 0);
        EXPECT_EQ(tx_count(), 0u) << "IISCON " << con << " IISFCON " << fcon;
    }
}

TEST_F(BdmaTest, AutoReloadPlaysTheBufferAgainWithNoGap) {
    const unsigned frames = 100;
    play(BDMA0, 4 * frames, kAutoReload);
    start_iis();
    advance(250 * kFrame);
    ASSERT_EQ(heard.size(), 250u);
    for (unsigned k = 0; k < heard.size(); ++k)
        ASSERT_EQ(heard[k], pattern(k % frames)) << "frame " << k;
    EXPECT_EQ(board.intc().pending() & (1u << 17), 0u) << "no interrupt without INTS = 11";
    EXPECT_EQ(reg(BDMA0, BDICNT) & kEnable, kEnable);
}

TEST_F(BdmaTest, TheTerminalCountRaisesTheChannelsInterruptAndStopsIt) {
    for (auto [channel, bit] : {std::pair{BDMA0, 17u}, std::pair{BDMA1, 16u}}) {
        board.reset();
        SetUp();
        heard.clear();
        play(channel, 4 * 20, kInterruptAtEnd);
        start_iis();
        advance(15 * kFrame);
        EXPECT_EQ(board.intc().pending(), 0u) << "4 frames still to move";
        advance(1 * kFrame);
        EXPECT_EQ(board.intc().pending(), 1u << bit) << "at the frame that moves the last unit";
        EXPECT_EQ(reg(channel, BDCCNT), 0u);
        EXPECT_EQ(reg(channel, BDICNT) & kEnable, 0u) << "the enable bit clears";
        EXPECT_EQ(reg(channel, BDCON), 0x20u) << "terminal count reached";
        advance(10 * kFrame);
        ASSERT_EQ(heard.size(), 26u);
        for (unsigned k = 0; k < 20; ++k)
            EXPECT_EQ(heard[k], pattern(k)) << "frame " << k;
        EXPECT_EQ(heard[20], StereoFrame{}) << "then the FIFO runs dry";
    }
}

TEST_F(BdmaTest, UnitSizeAndSourceStepMoveTheCurrentAddress) {
    struct Case {
        const char *what;
        std::uint32_t mode, start;
        std::uint32_t after_eight;
        std::uint16_t first_sample;
    } cases[] = {
        {"halfwords, incrementing", 0x50000000, kBuffer, kBuffer + 16, 1},
        {"halfwords, decrementing", 0x60000000, kBuffer + 4, kBuffer - 12, 2},
        {"halfwords, fixed", 0x70000000, kBuffer, kBuffer, 1},
        {"bytes, incrementing", 0x10000000, kBuffer, kBuffer + 8, 1},
        {"words, incrementing", 0x90000000, kBuffer, kBuffer + 32, 1},
    };
    for (const auto &c : cases) {
        board.reset();
        SetUp();
        heard.clear();
        board.device_write(IISCON, 0x22);
        reg(BDMA0, BDISRC, c.start | c.mode);
        reg(BDMA0, BDIDES, kToIisFifo);
        reg(BDMA0, BDICNT, kRequestIis | 1024 | kEnable);
        EXPECT_EQ(reg(BDMA0, BDCSRC), c.after_eight) << c.what;
        EXPECT_EQ(reg(BDMA0, BDCCNT), 1024 - 8 * (1u << (c.mode >> 30))) << c.what;
        // The first FIFO entry, played as the first frame's left sample.
        start_iis();
        advance(kFrame);
        ASSERT_FALSE(heard.empty()) << c.what;
        EXPECT_EQ(static_cast<std::uint16_t>(heard[0].left), c.first_sample) << c.what;
    }
}

TEST_F(BdmaTest, PeripheralToMemoryStoresTheReceivedSamples) {
    std::int16_t next = 7;
    board.codec().set_adc_source([&] { return StereoFrame{next, static_cast<std::int16_t>(next++ + 100)}; });
    board.device_write(IISMOD, 0x49);  // receive
    reg(BDMA1, BDISRC, kFromIisFifo);
    reg(BDMA1, BDIDES, kBuffer | kToMemoryIncrementing);
    reg(BDMA1, BDICNT, kRequestIis | kInterruptAtEnd | 12 | kEnable);
    start_iis(0x13);
    advance(5 * kFrame);
    EXPECT_EQ(board.read16(kBuffer), 7u);
    EXPECT_EQ(board.read16(kBuffer + 2), 107u);
    EXPECT_EQ(board.read16(kBuffer + 4), 8u);
    EXPECT_EQ(board.read16(kBuffer + 8), 9u);
    EXPECT_EQ(board.read16(kBuffer + 12), 4u) << "12 bytes only: the buffer's old content after them";
    EXPECT_EQ(board.intc().pending(), 1u << 16);
}

TEST_F(BdmaTest, NothingMovesWhileTheClockIsGated) {
    board.device_write(CLKCON, 0x7ff8 & ~(1u << 7));
    board.device_write(IISCON, 0x22);
    play(BDMA0, 64, 0);
    EXPECT_EQ(tx_count(), 0u);
    board.device_write(CLKCON, 0x7ff8);
    board.device_write(IISCON, 0x22);  // any IIS access serves the pending requests
    EXPECT_EQ(tx_count(), 8u);
}

TEST_F(BdmaTest, CancelStopsTheChannel) {
    play(BDMA0, 1024, 0);
    reg(BDMA0, BDCON, 3);
    EXPECT_EQ(reg(BDMA0, BDICNT) & kEnable, 0u);
    EXPECT_EQ(reg(BDMA0, BDCON), 0u) << "ready";
}

TEST_F(BdmaTest, ASourceOutsideRamStopsTheChannelWithAWarning) {
    board.device_write(IISCON, 0x22);
    reg(BDMA0, BDISRC, 0x01000000 | kHalfwordsIncrementing);
    reg(BDMA0, BDIDES, kToIisFifo);
    reg(BDMA0, BDICNT, kRequestIis | 64 | kEnable);
    EXPECT_EQ(tx_count(), 0u);
    EXPECT_EQ(reg(BDMA0, BDICNT) & kEnable, 0u);
    ASSERT_FALSE(board.warnings().empty());
    EXPECT_NE(board.warnings().back().find("outside RAM"), std::string::npos) << board.warnings().back();
}

}  // namespace
}  // namespace tarvo
