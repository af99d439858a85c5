// The UDA1341TS model: L3 decoded from the port pins, its registers, and the sound it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rig_audio.h"

namespace tarvo {
namespace {

using namespace map;

constexpr std::uint32_t L3MODE = 1u << 4, L3CLOCK = 1u << 5;
constexpr auto A = L3Mode::Address, D = L3Mode::Data;

// The audio chain with PA9, PB4 and PB5 set up as the L3 bus, idle.
class L3Bench : public AudioRig {
public:
    L3Bench() {
        // The idle level, mode and clock both high, is written before the pins become outputs, so
        // that switching them over does not look like a clock edge or a mode change to the codec.
        rig.write(PDATB, L3MODE | L3CLOCK);
        rig.write(PCONA, 0x3ff & ~(1u << 9));
        rig.write(PCONB, 0x7ff & ~(L3MODE | L3CLOCK));
    }
    // The pin sequence of one byte: mode set with the clock high, then per bit clock low, data,
    // clock high; the bus idle at the end.
    void put(L3Mode mode, std::uint8_t byte) {
        // A low mode line marks an address byte and a high one a data byte.
        std::uint32_t m = mode == D ? L3MODE : 0;
        rig.write(PDATB, L3CLOCK | m);
        for (unsigned i = 0; i < 8; ++i)
            clock_bit(m, (byte >> i) & 1u);
        rig.write(PDATB, L3CLOCK | L3MODE);
    }
    // The data pin changes only while the clock is low, so the bit is already steady when the
    // clock rises.
    void clock_bit(std::uint32_t mode_bit, bool bit) {
        rig.write(PDATB, mode_bit);
        rig.write(PDATA, std::uint32_t{bit} << 9);
        rig.write(PDATB, L3CLOCK | mode_bit);
    }
    void send(std::uint8_t address, std::initializer_list<std::uint8_t> data) {
        put(A, address);
        for (auto b : data)
            put(D, b);
    }
    // This hands frames straight to the codec without the IIS, and clears heard so that the result
    // holds this call's frames alone. The stream is declared as 256 fs, so tests that expect no
    // warnings first send STATUS 0x20 to match it.
    std::vector<StereoFrame> play(std::vector<StereoFrame> frames) {
        heard.clear();
        codec.play(frames, IisStream{31250, 256.0, false});
        return heard;
    }
};

class CodecTest : public ::testing::Test {
protected:
    // The bench comes first because the two references below are bound to its members.
    L3Bench b;
    Codec &codec = b.codec;
    const std::vector<std::string> &warnings = b.rig.warnings();
};

TEST_F(CodecTest, DecodesBytesLeastSignificantBitFirstWithTheirMode) {
    // 0xa3 read in the opposite bit order would come out as 0xc5, so a reversed decoder fails
    // here; 0x5a reads the same both ways and would not reveal it.
    b.send(0x14, {0x5a, 0x01});
    b.send(0x16, {0xa3});
    std::vector<L3Byte> want = {{A, 0x14}, {D, 0x5a}, {D, 0x01}, {A, 0x16}, {D, 0xa3}};
    EXPECT_EQ(codec.received(), want);
    EXPECT_EQ(codec.volume(), 1u) << "the last DATA0 volume byte";
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(CodecRegisters, FollowTheBytesAddressedToTheCodec) {
    struct Case {
        const char *what;
        std::uint8_t address;
        std::vector<std::uint8_t> data;
        unsigned volume;
        bool muted, dac, adc;
        unsigned clock_fs;
    };
    // The low two bits of the address pick the register group (0x14 DATA0, 0x15 DATA1, 0x16
    // STATUS) and the upper six the device, so 0x10 is ignored. Each row lists the full state:
    // fields its bytes do not touch keep their reset values of volume 0, unmuted, both converters
    // on and 512 fs.
    const Case cases[] = {
        {"volume register", 0x14, {0x25}, 37, false, true, true, 512},
        {"mute", 0x14, {0x25, 0x84}, 37, true, true, true, 512},
        {"unmute", 0x14, {0x84, 0x80}, 0, false, true, true, 512},
        {"status 1: DAC only", 0x16, {0xa1}, 0, false, true, false, 512},
        {"status 1: ADC only", 0x16, {0xa2}, 0, false, false, true, 512},
        {"status 1: both off", 0x16, {0xa0}, 0, false, false, false, 512},
        {"status 0: 256 fs", 0x16, {0x20}, 0, false, true, true, 256},
        {"status 0: 384 fs", 0x16, {0x10}, 0, false, true, true, 384},
        {"another device's address", 0x10, {0xa0, 0x84}, 0, false, true, true, 512},
        {"DATA1 is read-back only", 0x15, {0x3f}, 0, false, true, true, 512},
    };
    for (const auto &c : cases) {
        L3Bench b;
        // One address byte covers all the data bytes that follow it.
        b.put(A, c.address);
        for (auto byte : c.data)
            b.put(D, byte);
        EXPECT_EQ(b.codec.volume(), c.volume) << c.what;
        EXPECT_EQ(b.codec.muted(), c.muted) << c.what;
        EXPECT_EQ(b.codec.dac_powered(), c.dac) << c.what;
        EXPECT_EQ(b.codec.adc_powered(), c.adc) << c.what;
        EXPECT_EQ(b.codec.system_clock_fs(), c.clock_fs) << c.what;
    }
}

TEST_F(CodecTest, ExtendedRegistersAreSelectedThenWritten) {
    // A byte starting with bits 110 selects an extended register by its low three bits, and one
    // starting with 111 writes its low five bits there: 0xc2 then 0xe1 puts 1 in register 2, and
    // 0xc5 then 0xff puts 0x1f in register 5.
    b.send(0x14, {0xc2, 0xe1, 0xc5, 0xff});
    EXPECT_EQ(codec.extended(2), 0x01u);
    EXPECT_EQ(codec.extended(5), 0x1fu);
    EXPECT_EQ(codec.volume(), 0u) << "EA and ED are not volume bytes";
}

TEST_F(CodecTest, TheResetBitRestoresEveryRegister) {
    // Every register is first moved off its reset value (volume 16, muted, extended register 2 at
    // 3, both converters off), so the checks cannot pass by default. 0x60 is the reset bit 0x40
    // plus the 256 fs setting 0x20.
    b.send(0x14, {0x10, 0x84, 0xc2, 0xe3});
    b.send(0x16, {0xa0, 0x60});
    EXPECT_EQ(codec.volume(), 0u);
    EXPECT_FALSE(codec.muted());
    EXPECT_EQ(codec.extended(2), 0u);
    EXPECT_TRUE(codec.dac_powered() && codec.adc_powered());
    EXPECT_EQ(codec.system_clock_fs(), 256u) << "the reset byte's own fields still apply";
}

TEST_F(CodecTest, ProtocolBreaksAreWarnedAboutAndIgnored) {
    b.put(D, 0x25);
    EXPECT_EQ(codec.volume(), 0u) << "data with no address";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no address"), std::string::npos) << warnings[0];

    b.put(A, 0x14);
    b.rig.write(PDATB, L3CLOCK | L3MODE);
    for (int i = 0; i < 3; ++i)
        b.clock_bit(L3MODE, true);
    b.rig.write(PDATB, L3CLOCK);  // the mode drops after three bits
    // The three stray bits are dropped but address 0x14 stays in force, so this byte still reaches
    // the volume without a new address.
    b.put(D, 0x07);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("after 3 bits"), std::string::npos) << warnings[1];
    EXPECT_EQ(codec.volume(), 7u) << "the byte after the break decodes whole";

    b.send(0x14, {0xe5});
    EXPECT_EQ(warnings.size(), 3u) << "extended data with no extended address";
}

TEST_F(CodecTest, NothingIsDecodedWhileThePinsAreNotOutputs) {
    // This sets the mode and clock bits that the constructor cleared, so the PDATB writes no
    // longer drive the bus.
    b.rig.write(PCONB, 0x7ff);
    b.send(0x14, {0x25});
    EXPECT_TRUE(codec.received().empty());
}

// Volume register 0 and 1: 0 dB; n up to 62: -(n - 1) dB; 63 silent.
TEST_F(CodecTest, OutputIsScaledByTheVolumeTable) {
    b.send(0x16, {0x20});
    for (unsigned n : {0u, 1u, 2u, 7u, 21u, 31u, 62u, 63u}) {
        b.send(0x14, {static_cast<std::uint8_t>(n)});
        auto out = b.play({{20000, -32768}, {-1, 1}});
        ASSERT_EQ(out.size(), 2u);
        // Register 7 means -6 dB, a gain of about 0.501, so 20000 becomes about 10024. The
        // tolerance of 1.0 leaves room for rounding to whole samples.
        double gain = n == 63 ? 0.0 : std::pow(10.0, (n <= 1 ? 0.0 : -(n - 1.0)) / 20.0);
        EXPECT_NEAR(out[0].left, 20000 * gain, 1.0) << "volume register " << n;
        EXPECT_NEAR(out[0].right, -32768 * gain, 1.0) << "volume register " << n;
        if (n <= 1) {
            EXPECT_EQ(out[1], (StereoFrame{-1, 1})) << "0 dB passes every sample unchanged";
        }
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(CodecTest, MuteAndAnUnpoweredDacGiveSilence) {
    b.send(0x14, {0x84});
    EXPECT_EQ(b.play({{1000, -1000}})[0], StereoFrame{}) << "muted";
    // Unmuting first leaves the DAC as the only possible cause of the next silence. Silence still
    // means a frame of zeros, so taking element 0 is valid.
    b.send(0x14, {0x80});
    b.send(0x16, {0xa2});
    EXPECT_EQ(b.play({{1000, -1000}})[0], StereoFrame{}) << "DAC off";
    b.send(0x16, {0xa1});
    EXPECT_EQ(b.play({{1000, -1000}})[0], (StereoFrame{1000, -1000}));
}

TEST_F(CodecTest, AStreamThatDisagreesWithStatusZeroIsWarnedAbout) {
    b.send(0x16, {0x20});
    // The codec is called directly because the bench's play always describes a 256 fs stream in
    // the plain format. The first call differs from STATUS in its clock ratio, the second only in
    // its justification, so each gives one warning.
    codec.play(std::vector<StereoFrame>{{1, 1}}, IisStream{20833, 384.0, false});
    codec.play(std::vector<StereoFrame>{{1, 1}}, IisStream{31250, 256.0, true});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("384"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("MSB-justified"), std::string::npos) << warnings[1];
}

// The IIS makes frames in batches; an L3 byte first has it hand over the frames already due.
TEST_F(CodecTest, FramesDueBeforeAVolumeChangePlayAtTheOldVolume) {
    b.send(0x16, {0x20});
    b.rig.write(PCONC, 0xff);
    b.rig.write(PCONE, 0x20000);
    b.rig.write(IISPSR, 0x77);
    b.rig.write(IISFCON, 0x300);
    // Eight samples make four frames, left then right, and fill the FIFO by hand, since IISFCON
    // 0x300 leaves transmit DMA off.
    for (std::uint32_t v = 1; v <= 8; ++v)
        b.rig.write(IISFIF, 1000 * v);
    b.rig.write(IISMOD, 0x89);
    b.rig.write(IISCON, 0x03);
    b.rig.advance(4 * 32 * kMicrosecond);
    // All four frames are due by now but may not have been handed over yet. If the volume changed
    // first, they would come out silent instead of at 0 dB; the two zero frames after them are the
    // empty FIFO.
    b.send(0x14, {0x3f});  // silent from here
    b.advance(2 * 32 * kMicrosecond);
    std::vector<StereoFrame> want = {{1000, 2000}, {3000, 4000}, {5000, 6000}, {7000, 8000}, {0, 0}, {0, 0}};
    EXPECT_EQ(b.heard, want);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace tarvo
