// The IIS model on its own: registers, FIFOs, the frame clock and what reaches the codec.
#include <gtest/gtest.h>

#include <vector>

#include "board.h"
#include "devices/codec.h"
#include "devices/iis.h"
#include "devices/sound_output.h"

namespace tarvo {
namespace {

constexpr std::uint32_t IISCON = 0x01d18000, IISMOD = 0x01d18004, IISPSR = 0x01d18008, IISFCON = 0x01d1800c,
                        IISFIF = 0x01d18010;
constexpr std::uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, PCONC = 0x01d20010, PCONE = 0x01d20028;
constexpr std::uint32_t kPll64MHz = 0x38021;
constexpr std::uint32_t kTransmit = 0x89, kReceive = 0x49;  // IISMOD: 16 bits, 32 fs, 256 fs, mode 10 / 01
constexpr std::uint32_t kRunning = 0x03, kCpuFifos = 0x300;

class IisTest : public ::testing::Test {
protected:
    void SetUp() override {
        board.device_write(PLLCON, kPll64MHz);
        board.device_write(PCONC, 0xff);
        board.device_write(PCONE, 0x20000);
        board.device_write(IISPSR, 0x77);
        board.device_write(IISFCON, kCpuFifos);
        board.sound().set_listener([this](std::int16_t l, std::int16_t r) { heard.push_back({l, r}); });
    }
    void advance(Time t) {
        board.scheduler().run_until(board.now() + t);
        board.iis().catch_up();
    }
    unsigned tx_count() { return (board.device_read(IISFCON) >> 4) & 0xf; }
    unsigned rx_count() { return board.device_read(IISFCON) & 0xf; }

    Board board;
    std::vector<StereoFrame> heard;
};

TEST_F(IisTest, TheTransmitFifoHoldsEightSamples) {
    for (unsigned n = 1; n <= 9; ++n) {
        board.device_write(IISFIF, n, 2);
        EXPECT_EQ(tx_count(), std::min(n, 8u)) << "after " << n << " writes";
        EXPECT_EQ((board.device_read(IISCON) >> 7) & 1, n < 8 ? 1u : 0u) << "transmit ready after " << n;
    }
    EXPECT_EQ(board.warnings().size(), 1u) << "the ninth sample is lost";
    EXPECT_EQ((board.device_read(IISCON) >> 6) & 1, 0u) << "receive FIFO empty";
}

TEST_F(IisTest, FramesTakeLeftThenRightAndAreSilentWhenTheFifoRunsDry) {
    for (std::uint32_t v : {0x1111u, 0xeeeeu, 0x2222u, 0xddddu})
        board.device_write(IISFIF, v);
    board.device_write(IISMOD, kTransmit);
    board.device_write(IISCON, kRunning);
    advance(3 * 32 * kMicrosecond);
    std::vector<StereoFrame> want = {{0x1111, -0x1112}, {0x2222, -0x2223}, {0, 0}};
    EXPECT_EQ(heard, want);
}

TEST_F(IisTest, TheLeftChannelOnLrckHighSwapsWhatTheCodecHears) {
    board.device_write(IISFIF, 5);
    board.device_write(IISFIF, 6);
    board.device_write(IISMOD, kTransmit | (1u << 5));
    board.device_write(IISCON, kRunning);
    advance(32 * kMicrosecond);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (StereoFrame{6, 5}));
}

TEST_F(IisTest, TheFrameRateComesFromMclkThePrescalerAndTheCodecClockRatio) {
    struct Case {
        std::uint32_t psr, mod;
        std::uint32_t rate;
    } cases[] = {
        {0x77, kTransmit, 31250},
        {0x77, kTransmit | 0x4, 20833},  // 384 fs
        {0x33, kTransmit, 62500},
        {0x37, kTransmit, 62500},        // prescaler B feeds CODECLK only
    };
    for (const auto &c : cases) {
        heard.clear();
        board.device_write(IISPSR, c.psr);
        board.device_write(IISMOD, c.mod);
        board.device_write(IISCON, kRunning);
        advance(1 * kSecond);
        board.device_write(IISCON, 0);
        EXPECT_EQ(heard.size(), c.rate) << "frames in one second, IISPSR " << c.psr << " IISMOD " << c.mod;
        EXPECT_EQ(board.sound().rate(), c.rate);
        EXPECT_EQ(board.iis().frame_rate(), c.rate);
    }
}

TEST_F(IisTest, FramesFlowOnlyWhenStartedWithThePrescalerInATransmitModeAndClocked) {
    struct Case {
        const char *what;
        std::uint32_t con, mod, clkcon;
        bool frames;
    } cases[] = {
        {"transmit", kRunning, kTransmit, 0x7ff8, true},
        {"transmit and receive", kRunning, 0xc9, 0x7ff8, true},
        {"receive only", kRunning, kReceive, 0x7ff8, false},
        {"no transfer", kRunning, 0x09, 0x7ff8, false},
        {"prescaler off", 0x01, kTransmit, 0x7ff8, false},
        {"not started", 0x02, kTransmit, 0x7ff8, false},
        {"transmit channel idle", kRunning | 0x8, kTransmit, 0x7ff8, false},
        {"slave", kRunning, kTransmit | 0x100, 0x7ff8, false},
        {"IIS clock gated", kRunning, kTransmit, 0x3ff8, false},
    };
    for (const auto &c : cases) {
        heard.clear();
        board.device_write(CLKCON, c.clkcon);
        board.device_write(IISMOD, c.mod);
        board.device_write(IISCON, c.con);
        advance(1 * kMillisecond);
        board.device_write(IISCON, 0);
        EXPECT_EQ(!heard.empty(), c.frames) << c.what;
    }
}

TEST_F(IisTest, StoppingKeepsTheFifoAndDisablingItEmptiesIt) {
    board.device_write(IISFIF, 1);
    board.device_write(IISFIF, 2);
    board.device_write(IISMOD, kTransmit);
    board.device_write(IISCON, 0x02);
    advance(1 * kMillisecond);
    EXPECT_EQ(tx_count(), 2u) << "stopped";
    board.device_write(IISFCON, 0);
    EXPECT_EQ(tx_count(), 0u) << "transmit FIFO disabled";
}

TEST_F(IisTest, ReceiveFramesQueueTheAdcSamplesUpToTheFifoDepth) {
    std::int16_t next = 100;
    board.codec().set_adc_source([&] {
        StereoFrame f{next, static_cast<std::int16_t>(-next)};
        ++next;
        return f;
    });
    board.device_write(IISMOD, kReceive);
    board.device_write(IISCON, kRunning);
    advance(2 * 32 * kMicrosecond);
    EXPECT_EQ(rx_count(), 4u);
    EXPECT_EQ((board.device_read(IISCON) >> 6) & 1, 1u) << "receive ready";
    EXPECT_EQ(board.device_read(IISFIF), 100u);
    EXPECT_EQ(board.device_read(IISFIF), 0xff9cu) << "-100, the right sample";
    advance(10 * 32 * kMicrosecond);
    EXPECT_EQ(rx_count(), 8u) << "full; later frames are lost";
    EXPECT_TRUE(heard.empty()) << "receive only: nothing is played";
}

TEST_F(IisTest, TheCodecHearsNothingWithoutThePins) {
    board.device_write(PCONC, 0);
    board.device_write(IISMOD, kTransmit);
    board.device_write(IISCON, kRunning);
    advance(1 * kMillisecond);
    EXPECT_TRUE(heard.empty());
    ASSERT_FALSE(board.warnings().empty());
    EXPECT_NE(board.warnings().back().find("PC0..PC3"), std::string::npos) << board.warnings().back();
}

}  // namespace
}  // namespace tarvo
