// The IIS model on its own: registers, FIFOs, the frame clock and what reaches the codec.
#include <gtest/gtest.h>

#include <vector>

#include "rig_audio.h"

namespace tarvo {
namespace {

using namespace map;

// Drives the IIS model through its registers and checks the frames that reach the codec. Samples
// written to IISFIF queue in the transmit FIFO. Once IISMOD and IISCON allow it, simulated time
// drains them as stereo frames into the heard list. SetUp gives the pins, prescaler and FIFOs
// working values, so a test normally fills the FIFO, sets the mode, starts the interface, then
// advances time. Receive runs the other way, from a codec sample source into the receive FIFO.
constexpr std::uint32_t kTransmit = 0x89, kReceive = 0x49;  // IISMOD: 16 bits, 32 fs, 256 fs, mode 10 / 01
// IISCON bit 0 starts the interface and bit 1 enables the prescaler. Frames need both, so the
// tests use 0x01 and 0x02 as the two half-configured cases.
constexpr std::uint32_t kRunning = 0x03, kCpuFifos = 0x300;
// One frame at the SetUp rate of 31250 Hz: 1 s / 31250 = 32 us.
constexpr Time kFrame = 32 * kMicrosecond;

class IisTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.write(PCONC, 0xff);
        rig.write(PCONE, 0x20000);
        rig.write(IISPSR, 0x77);
        rig.write(IISFCON, kCpuFifos);
    }
    unsigned tx_count() { return (rig.read(IISFCON) >> 4) & 0xf; }
    unsigned rx_count() { return rig.read(IISFCON) & 0xf; }

    AudioRig audio;
    // These references bind to members of audio, so audio must stay declared above them: members
    // are initialised in declaration order.
    DeviceRig &rig = audio.rig;
    std::vector<StereoFrame> &heard = audio.heard;
};

TEST_F(IisTest, TheTransmitFifoHoldsEightSamples) {
    for (unsigned n = 1; n <= 9; ++n) {
        rig.write(IISFIF, n, 2);
        EXPECT_EQ(tx_count(), std::min(n, 8u)) << "after " << n << " writes";
        // Bit 7 means there is room for another sample. It is still 1 after seven writes and drops
        // to 0 at the eighth; the ninth write leaves the count at 8 and adds the single warning
        // checked below.
        EXPECT_EQ((rig.read(IISCON) >> 7) & 1, n < 8 ? 1u : 0u) << "transmit ready after " << n;
    }
    EXPECT_EQ(rig.warnings().size(), 1u) << "the ninth sample is lost";
    EXPECT_EQ((rig.read(IISCON) >> 6) & 1, 0u) << "receive FIFO empty";
}

TEST_F(IisTest, FramesTakeLeftThenRightAndAreSilentWhenTheFifoRunsDry) {
    for (std::uint32_t v : {0x1111u, 0xeeeeu, 0x2222u, 0xddddu})
        rig.write(IISFIF, v);
    rig.write(IISMOD, kTransmit);
    rig.write(IISCON, kRunning);
    audio.advance(3 * kFrame);
    // Samples are signed 16-bit values: 0xeeee is 0xeeee - 0x10000 = -0x1112. Four samples fill
    // two frames, and the third finds the FIFO empty.
    std::vector<StereoFrame> want = {{0x1111, -0x1112}, {0x2222, -0x2223}, {0, 0}};
    EXPECT_EQ(heard, want);
}

TEST_F(IisTest, TheLeftChannelOnLrckHighSwapsWhatTheCodecHears) {
    rig.write(IISFIF, 5);
    rig.write(IISFIF, 6);
    rig.write(IISMOD, kTransmit | (1u << 5));
    rig.write(IISCON, kRunning);
    audio.advance(kFrame);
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
        {0x37, kTransmit, 62500},  // prescaler B feeds CODECLK only
    };
    // The high nibble of IISPSR sets the rate as MCLK / (A + 1) / ratio. With MCLK at 64 MHz, 0x77
    // gives 8 MHz / 256 = 31250; at 384 fs it is 20833.3, of which 20833 whole frames fit in the
    // second. The FIFO stays empty, as silent frames count too.
    for (const auto &c : cases) {
        heard.clear();
        rig.write(IISPSR, c.psr);
        rig.write(IISMOD, c.mod);
        rig.write(IISCON, kRunning);
        audio.advance(1 * kSecond);
        rig.write(IISCON, 0);
        EXPECT_EQ(heard.size(), c.rate) << "frames in one second, IISPSR " << c.psr << " IISMOD " << c.mod;
        EXPECT_EQ(audio.sound.rate(), c.rate);
        EXPECT_EQ(audio.iis.frame_rate(), c.rate);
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
    // One millisecond holds 31 whole frames of 32 us, so a case that should run cannot come out
    // empty by chance. Stopping after each case keeps its frames out of the next one.
    for (const auto &c : cases) {
        heard.clear();
        rig.write(CLKCON, c.clkcon);
        rig.write(IISMOD, c.mod);
        rig.write(IISCON, c.con);
        audio.advance(1 * kMillisecond);
        rig.write(IISCON, 0);
        EXPECT_EQ(!heard.empty(), c.frames) << c.what;
    }
}

// The frames due before a change of the clock are made with the clock they were due under.
TEST_F(IisTest, AClockChangeTakesEffectAtItsInstant) {
    rig.write(IISMOD, kTransmit);
    rig.write(IISCON, kRunning);
    rig.advance(10 * kFrame);
    rig.write(CLKCON, 0x3ff8);
    EXPECT_EQ(heard.size(), 10u) << "the gate closes after ten frames, in the middle of a batch";
    rig.advance(10 * kFrame);
    rig.write(CLKCON, 0x7ff8);
    audio.advance(10 * kFrame);
    EXPECT_EQ(heard.size(), 20u) << "no frames while gated";

    heard.clear();
    rig.write(PLLCON, 0x38080);  // 51.2 MHz: 25 000 frames a second
    // 51.2 MHz / 8 / 256 = 25000. The interface was never stopped, so the new rate applies without
    // another start.
    EXPECT_EQ(audio.iis.frame_rate(), 25000u);
    audio.advance(1 * kSecond);
    EXPECT_EQ(heard.size(), 25000u);
    EXPECT_EQ(audio.sound.rate(), 25000u);
}

TEST_F(IisTest, StoppingKeepsTheFifoAndDisablingItEmptiesIt) {
    rig.write(IISFIF, 1);
    rig.write(IISFIF, 2);
    rig.write(IISMOD, kTransmit);
    rig.write(IISCON, 0x02);
    audio.advance(1 * kMillisecond);
    EXPECT_EQ(tx_count(), 2u) << "stopped";
    rig.write(IISFCON, 0);
    EXPECT_EQ(tx_count(), 0u) << "transmit FIFO disabled";
}

TEST_F(IisTest, ReceiveFramesQueueTheAdcSamplesUpToTheFifoDepth) {
    // The source captures next by reference, so next must outlive the advances below. Each frame
    // yields a pair n, -n, which makes lost or swapped samples visible.
    std::int16_t next = 100;
    audio.codec.set_adc_source([&] {
        StereoFrame f{next, static_cast<std::int16_t>(-next)};
        ++next;
        return f;
    });
    rig.write(IISMOD, kReceive);
    rig.write(IISCON, kRunning);
    audio.advance(2 * kFrame);
    EXPECT_EQ(rx_count(), 4u);
    EXPECT_EQ((rig.read(IISCON) >> 6) & 1, 1u) << "receive ready";
    EXPECT_EQ(rig.read(IISFIF), 100u);
    EXPECT_EQ(rig.read(IISFIF), 0xff9cu) << "-100, the right sample";
    // Two samples are left after the reads. Ten more frames offer twenty, of which six fit.
    audio.advance(10 * kFrame);
    EXPECT_EQ(rx_count(), 8u) << "full; later frames are lost";
    EXPECT_TRUE(heard.empty()) << "receive only: nothing is played";
}

TEST_F(IisTest, TheCodecHearsNothingWithoutThePins) {
    rig.write(PCONC, 0);
    rig.write(IISMOD, kTransmit);
    rig.write(IISCON, kRunning);
    audio.advance(1 * kMillisecond);
    EXPECT_TRUE(heard.empty());
    ASSERT_FALSE(rig.warnings().empty());
    EXPECT_NE(rig.warnings().back().find("PC0..PC3"), std::string::npos) << rig.warnings().back();
}

}  // namespace
}  // namespace tarvo
