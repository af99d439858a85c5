// The bridge DMA model feeding the IIS: units, steps, counts, reload, the end interrupt, the
// clock gate, and the byte lanes of the audio registers.
#include <gtest/gtest.h>

#include <vector>

#include "core/hex.h"
#include "rig_audio.h"

namespace tarvo {
namespace {

using namespace map;

// A channel is named by the address of its first register, and the offsets below are added to it.
constexpr std::uint32_t BDMA0 = BDCON0, BDMA1 = BDCON1;
constexpr std::uint32_t BDCON = 0x00, BDISRC = 0x04, BDIDES = 0x08, BDICNT = 0x0c, BDCSRC = 0x10, BDCDES = 0x14,
                        BDCCNT = 0x18;
constexpr std::uint32_t kBuffer = 0x0c200000;
// In a source word the top two bits give the unit size (0 bytes, 1 halfwords, 2 words) and the
// next two the step (1 up, 2 down, 3 fixed). So 0x5 is halfwords going up, and the 0x7 of the FIFO
// words holds the address still.
constexpr std::uint32_t kHalfwordsIncrementing = 0x50000000, kToIisFifo = 0x71d18010;
constexpr std::uint32_t kFromIisFifo = 0x71d18010, kToMemoryIncrementing = 0x90000000;
constexpr std::uint32_t kRequestIis = 0x44000000, kInterruptAtEnd = 0x00c00000, kAutoReload = 1u << 21,
                        kEnable = 1u << 20;
constexpr Time kFrame = 32 * kMicrosecond;

// Frame k of the test buffer: left k + 1, right -(k + 1).
StereoFrame pattern(unsigned k) {
    // Negating promotes to int, so the right sample needs its own cast. Frame 0 is {1, -1}, and no
    // sample is zero, which keeps the buffer apart from silence.
    auto v = static_cast<std::int16_t>(k + 1);
    return {v, static_cast<std::int16_t>(-v)};
}

// The audio chain with the IIS set to transmit, both FIFOs served by DMA, and the test buffer
// in RAM.
class DmaBench : public AudioRig {
public:
    DmaBench() {
        rig.write(PCONC, 0xff);
        rig.write(PCONE, 0x20000);
        rig.write(IISPSR, 0x77);
        rig.write(IISFCON, 0xf00);
        rig.write(IISMOD, 0x89);
        // 256 frames of 4 bytes fill 1024 bytes, left at +0 and right at +2. Frame 3 starts at +12
        // with the sample 4, a value the receive test relies on.
        for (unsigned k = 0; k < 256; ++k) {
            write16(kBuffer + 4 * k, static_cast<std::uint16_t>(pattern(k).left));
            write16(kBuffer + 4 * k + 2, static_cast<std::uint16_t>(pattern(k).right));
        }
    }
    void reg(std::uint32_t channel, std::uint32_t offset, std::uint32_t value) { rig.write(channel + offset, value); }
    std::uint32_t reg(std::uint32_t channel, std::uint32_t offset) { return rig.read(channel + offset); }
    // A channel from the buffer to IISFIF; `control` adds to the IIS request source.
    void play(std::uint32_t channel, std::uint32_t bytes, std::uint32_t control) {
        // Addresses come before the enable, because enabling copies them into the current
        // registers. `bytes` shares its word with the control bits, so it must stay below them.
        reg(channel, BDISRC, kBuffer | kHalfwordsIncrementing);
        reg(channel, BDIDES, kToIisFifo);
        reg(channel, BDICNT, kRequestIis | control | bytes);
        reg(channel, BDICNT, kRequestIis | control | bytes | kEnable);
    }
    // Bit 0 runs the interface and 0x20 lets transmit DMA requests out. With 0x22 the FIFO fills
    // but nothing drains it, so the tests can check exact counts.
    void start_iis(std::uint32_t con = 0x23) { rig.write(IISCON, con); }
    // The transmit count is in bits 4 to 7 of IISFCON.
    unsigned tx_count() { return (rig.read(IISFCON) >> 4) & 0xf; }
    std::uint32_t pending() { return rig.intc.pending(); }
};

class BdmaTest : public ::testing::Test {
protected:
    DmaBench b;
};

TEST_F(BdmaTest, EnablingLoadsTheCurrentRegistersAndIisRequestsFillTheFifo) {
    b.start_iis(0x22);  // transmit DMA requests, interface stopped
    // 64 bytes are 32 halfwords, but the FIFO has room for 8. So 16 bytes move and 64 - 16 = 48
    // remain.
    b.play(BDMA0, 64, 0);
    EXPECT_EQ(b.tx_count(), 8u);
    EXPECT_EQ(b.reg(BDMA0, BDCSRC), kBuffer + 16) << "eight halfwords moved";
    EXPECT_EQ(b.reg(BDMA0, BDCDES), IISFIF) << "fixed destination";
    EXPECT_EQ(b.reg(BDMA0, BDCCNT), 48u);
    EXPECT_EQ(b.reg(BDMA0, BDCON), 0x10u) << "running";
}

TEST(BdmaRequests, NoneWithoutTheIisDmaEnables) {
    // Each pair lacks one of the two enables: the first leaves 0x20 out of IISCON, the second the
    // DMA bits out of IISFCON.
    for (auto [con, fcon] : {std::pair{0x02u, 0xf00u}, std::pair{0x22u, 0x300u}}) {
        DmaBench b;
        b.rig.write(IISFCON, fcon);
        b.start_iis(con);
        b.play(BDMA0, 64, 0);
        EXPECT_EQ(b.tx_count(), 0u) << "IISCON " << con << " IISFCON " << fcon;
    }
}

TEST_F(BdmaTest, AutoReloadPlaysTheBufferAgainWithNoGap) {
    const unsigned frames = 100;
    b.play(BDMA0, 4 * frames, kAutoReload);
    b.start_iis();
    // 250 frames are two and a half passes over 100, so both reloads fall inside the run: frame
    // 100 must be pattern(0) again and the last one pattern(49).
    b.advance(250 * kFrame);
    ASSERT_EQ(b.heard.size(), 250u);
    for (unsigned k = 0; k < b.heard.size(); ++k)
        ASSERT_EQ(b.heard[k], pattern(k % frames)) << "frame " << k;
    EXPECT_EQ(b.pending() & mask_of(IrqSource::Bdma0), 0u) << "no interrupt without INTS = 11";
    EXPECT_EQ(b.reg(BDMA0, BDICNT) & kEnable, kEnable);
}

TEST(BdmaTerminalCount, RaisesTheChannelsInterruptAtItsFrameAndStopsIt) {
    for (auto [channel, bit] : {std::pair{BDMA0, 17u}, std::pair{BDMA1, 16u}}) {
        DmaBench b;
        // The FIFO takes 4 of the 20 frames ahead and then one more for each frame played. The
        // last unit therefore moves at frame 16, as 4 + 16 = 20, and the interrupt is due then and
        // not at frame 15.
        b.play(channel, 4 * 20, kInterruptAtEnd);
        b.start_iis();
        b.advance(15 * kFrame);
        EXPECT_EQ(b.pending(), 0u) << "4 frames still to move";
        // Only the rig's time advances here, so the interrupt has to come from the model's own
        // event and not from a register access that catches up.
        b.rig.advance(1 * kFrame);
        EXPECT_EQ(b.pending(), 1u << bit) << "at the frame that moves the last unit, with no access to the IIS";
        EXPECT_EQ(b.reg(channel, BDCCNT), 0u);
        EXPECT_EQ(b.reg(channel, BDICNT) & kEnable, 0u) << "the enable bit clears";
        EXPECT_EQ(b.reg(channel, BDCON), 0x20u) << "terminal count reached";
        b.advance(10 * kFrame);
        // 15 + 1 + 10 frames have been played: 20 from the buffer, then silence.
        ASSERT_EQ(b.heard.size(), 26u);
        for (unsigned k = 0; k < 20; ++k)
            EXPECT_EQ(b.heard[k], pattern(k)) << "frame " << k;
        EXPECT_EQ(b.heard[20], StereoFrame{}) << "then the FIFO runs dry";
    }
}

TEST(BdmaUnits, SizeAndSourceStepMoveTheCurrentAddress) {
    struct Case {
        const char *what;
        std::uint32_t mode, start;
        std::uint32_t after_eight;
        // What the first unit read must deliver. The decrementing case starts at +4, the left
        // sample of frame 1, hence 2, and eight halfwords down end at 4 - 16 = -12. The byte case
        // gives 1 because RAM is little-endian.
        std::uint16_t first_sample;
    } cases[] = {
        {"halfwords, incrementing", 0x50000000, kBuffer, kBuffer + 16, 1},
        {"halfwords, decrementing", 0x60000000, kBuffer + 4, kBuffer - 12, 2},
        {"halfwords, fixed", 0x70000000, kBuffer, kBuffer, 1},
        {"bytes, incrementing", 0x10000000, kBuffer, kBuffer + 8, 1},
        {"words, incrementing", 0x90000000, kBuffer, kBuffer + 32, 1},
    };
    for (const auto &c : cases) {
        DmaBench b;
        // With the interface stopped, exactly eight units move, which makes the address and count
        // checks exact.
        b.start_iis(0x22);
        b.reg(BDMA0, BDISRC, c.start | c.mode);
        b.reg(BDMA0, BDIDES, kToIisFifo);
        b.reg(BDMA0, BDICNT, kRequestIis | 1024 | kEnable);
        EXPECT_EQ(b.reg(BDMA0, BDCSRC), c.after_eight) << c.what;
        // The size code is the shift for the bytes of a unit: words have code 2, so 8 * 4 = 32
        // bytes are gone and 992 remain.
        EXPECT_EQ(b.reg(BDMA0, BDCCNT), 1024 - 8 * (1u << (c.mode >> 30))) << c.what;
        // The first FIFO entry, played as the first frame's left sample.
        b.start_iis();
        b.advance(kFrame);
        ASSERT_FALSE(b.heard.empty()) << c.what;
        EXPECT_EQ(static_cast<std::uint16_t>(b.heard[0].left), c.first_sample) << c.what;
    }
}

TEST_F(BdmaTest, PeripheralToMemoryStoresTheReceivedSamples) {
    std::int16_t next = 7;
    // Braces evaluate left to right, so the left sample is read before next++ runs: {7, 107}, then
    // {8, 108}. Parentheses would not promise that order.
    b.codec.set_adc_source([&] { return StereoFrame{next, static_cast<std::int16_t>(next++ + 100)}; });
    b.rig.write(IISMOD, 0x49);  // receive
    b.reg(BDMA1, BDISRC, kFromIisFifo);
    b.reg(BDMA1, BDIDES, kBuffer | kToMemoryIncrementing);
    // 12 bytes are three stereo frames. The run below lasts five, so the last two must not reach
    // RAM.
    b.reg(BDMA1, BDICNT, kRequestIis | kInterruptAtEnd | 12 | kEnable);
    b.start_iis(0x13);
    b.advance(5 * kFrame);
    EXPECT_EQ(b.read16(kBuffer), 7u);
    EXPECT_EQ(b.read16(kBuffer + 2), 107u);
    EXPECT_EQ(b.read16(kBuffer + 4), 8u);
    EXPECT_EQ(b.read16(kBuffer + 8), 9u);
    EXPECT_EQ(b.read16(kBuffer + 12), 4u) << "12 bytes only: the buffer's old content after them";
    EXPECT_EQ(b.pending(), mask_of(IrqSource::Bdma1));
}

// A read declared pure changes nothing, not even the frames due: the units a receive channel
// owes land at the batch's event or at the first access that is not a pure read.
TEST_F(BdmaTest, PureReadsMakeNoFramesDue) {
    b.codec.set_adc_source([] { return StereoFrame{7, 107}; });
    b.rig.write(IISMOD, 0x49);  // receive
    b.reg(BDMA1, BDISRC, kFromIisFifo);
    b.reg(BDMA1, BDIDES, kBuffer | kToMemoryIncrementing);
    b.reg(BDMA1, BDICNT, kRequestIis | 1024 | kEnable);
    b.start_iis(0x13);
    // Three frames fall due, but no register is touched before the pure reads below, so their
    // units are still owed.
    b.rig.advance(3 * kFrame);
    // The buffer's first halfword is 1 from the bench and turns into 7 as soon as a unit lands, so
    // it shows at once which register's read had an effect.
    auto check = [&](Device &device, std::uint32_t base) {
        for (const RegisterInfo &r : device.registers())
            if (device.pure_read(r.offset)) {
                b.rig.read(base + r.offset);
                EXPECT_EQ(b.read16(kBuffer), 1u) << r.name << " read: a unit landed in RAM";
            }
    };
    check(b.bdma, kBdmaBase);
    check(b.iis, kIisBase);
    // This read has to follow the pure ones, since it makes the owed units land: 3 frames of 4
    // bytes leave 1012.
    EXPECT_EQ(b.reg(BDMA1, BDCCNT), 1024u - 3 * 4) << "three frames' units, made by a read that is not pure";
    EXPECT_EQ(b.read16(kBuffer), 7u);
}

TEST_F(BdmaTest, NothingMovesWhileTheClockIsGatedAndTheWaitingRequestsAreServedWhenItIsBack) {
    // Clearing bit 7 gates the DMA clock. The channel is then enabled while gated, and restoring
    // the bit alone must fill the FIFO, without a second enable.
    b.rig.write(CLKCON, 0x7ff8 & ~(1u << 7));
    b.start_iis(0x22);
    b.play(BDMA0, 64, 0);
    EXPECT_EQ(b.tx_count(), 0u);
    b.rig.write(CLKCON, 0x7ff8);
    EXPECT_EQ(b.tx_count(), 8u);
}

TEST_F(BdmaTest, CancelStopsTheChannel) {
    b.play(BDMA0, 1024, 0);
    // The IIS was not started, so the channel is enabled with all its bytes still to move when the
    // cancel command arrives.
    b.reg(BDMA0, BDCON, 3);
    EXPECT_EQ(b.reg(BDMA0, BDICNT) & kEnable, 0u);
    EXPECT_EQ(b.reg(BDMA0, BDCON), 0u) << "ready";
}

TEST_F(BdmaTest, ASourceOutsideRamStopsTheChannelWithAWarning) {
    b.start_iis(0x22);
    // The address is below the RAM that holds the buffer. The channel must drop its own enable bit
    // without putting anything into the FIFO.
    b.reg(BDMA0, BDISRC, 0x01000000 | kHalfwordsIncrementing);
    b.reg(BDMA0, BDIDES, kToIisFifo);
    b.reg(BDMA0, BDICNT, kRequestIis | 64 | kEnable);
    EXPECT_EQ(b.tx_count(), 0u);
    EXPECT_EQ(b.reg(BDMA0, BDICNT) & kEnable, 0u);
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(b.rig.warnings().empty());
    EXPECT_NE(b.rig.warnings().back().find("outside RAM"), std::string::npos) << b.rig.warnings().back();
}

// A byte or half-word write replaces its own lanes of a register and keeps the others.
TEST(AudioRegisterLanes, SubWordWritesLandInTheirLanes) {
    struct Case {
        std::uint32_t address;
        std::uint32_t before;
        std::uint32_t offset, value;
        unsigned size;
        // The value is given unshifted and the address picks the lane: 0x0c20 written at +2 over
        // 0x71d18010 gives 0x0c208010, and the byte 0x01 at +1 over 0x0c9 gives 0x1c9.
        std::uint32_t after;
    } cases[] = {
        {IISMOD, 0x0c9, 1, 0x01, 1, 0x1c9},
        {IISMOD, 0x1c9, 0, 0x89, 1, 0x189},
        {IISPSR, 0x077, 0, 0x33, 2, 0x033},
        {IISFCON, 0x000, 1, 0x03, 1, 0x300},
        {BDISRC0, 0x50000000, 3, 0x60, 1, 0x60000000},
        {BDISRC0, 0x5c200000, 0, 0x1234, 2, 0x5c201234},
        {BDIDES1, 0x71d18010, 2, 0x0c20, 2, 0x0c208010},
        {BDICNT0, 0x44000040, 0, 0x80, 1, 0x44000080},
    };
    for (const auto &c : cases) {
        // A new rig for each case, so a register starts from `before` and not from the row above.
        AudioRig a;
        a.rig.write(c.address, c.before);
        a.rig.write(c.address + c.offset, c.value, c.size);
        EXPECT_EQ(a.rig.read(c.address), c.after)
            << hex(c.address) << ": " << c.size << "-byte write of " << hex(c.value) << " at +" << c.offset;
    }
}

}  // namespace
}  // namespace tarvo
