// The codec driver, as the UDA1341TS model receives it over L3.
#include "l3_fixture.h"

#include <vector>

#include "devices/codec.h"
#include "devices/intc.h"
#include "devices/ports.h"

namespace tarvo::test {
namespace {

// Compares two views of the driver's calls: the address and data bytes the codec model received,
// and the state that model and driver report afterwards. After init, a test notes the length of
// the received list, makes its call and looks only at what was added. The driver's volume rises
// from 0 to 63 while the codec's register falls, so the two add up to 63.
constexpr std::uint32_t pISR_TIMER0 = 0x0c7fff54;
constexpr unsigned TIMER0 = 13;
constexpr std::uint32_t UDA_DAC = 1, UDA_ADC = 2;
constexpr auto A = L3Mode::Address, D = L3Mode::Data;

class Uda1341tsTest : public L3BusTest {
protected:
    // The bytes the codec received since `from`.
    std::vector<L3Byte> since(std::size_t from) {
        // The start is an index and the result a copy, so further traffic cannot disturb bytes
        // already taken.
        const auto &all = codec.received();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
    Codec &codec = board.codec();
};

TEST_F(Uda1341tsTest, InitSendsItsTwelveBytesAndLeavesTheCodecReady) {
    board.call("uda1341ts_init");
    std::vector<L3Byte> want = {
        {A, 0x16}, {D, 0x60}, {D, 0x20},  // status 0: reset, then 256 fs, IIS-bus format
        {A, 0x14}, {D, 0xc2}, {D, 0xe1},  // extended register 2: mixer on input channel 1
        {A, 0x14}, {D, 0x00},             // full volume
        {A, 0x16}, {D, 0xa1},             // DAC on
        {A, 0x16}, {D, 0xa3},             // ADC on too
    };
    EXPECT_EQ(codec.received(), want);
    EXPECT_EQ(codec.system_clock_fs(), 256u);
    EXPECT_EQ(codec.input_format(), 0u);
    EXPECT_EQ(codec.extended(2), 0x01u);
    EXPECT_EQ(codec.volume(), 0u);
    EXPECT_FALSE(codec.muted());
    EXPECT_TRUE(codec.dac_powered() && codec.adc_powered());
    EXPECT_EQ(board.call("uda1341ts_getvol"), 63u);
    EXPECT_EQ(board.call("uda1341ts_status", {UDA_DAC}), 1u);
    EXPECT_EQ(board.call("uda1341ts_status", {UDA_ADC}), 1u);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

TEST_F(Uda1341tsTest, EachOperationSendsItsAddressAndDataByte) {
    struct Case {
        const char *operation;
        std::uint32_t argument;
        std::uint8_t address, data;
        std::uint32_t getvol, dac, adc;
    } cases[] = {
        {"uda1341ts_setvol", 0x5a, 0x14, 37, 26, 1, 1},  // taken modulo 64
        {"uda1341ts_setvol", 0x00, 0x14, 63, 0, 1, 1},
        {"uda1341ts_setvol", 0x14, 0x14, 43, 20, 1, 1},
        {"uda1341ts_mute", 1, 0x14, 0x84, 63, 1, 1},
        {"uda1341ts_mute", 0, 0x14, 0x80, 63, 1, 1},
        {"uda1341ts_off", UDA_ADC, 0x16, 0xa1, 63, 1, 0},
        {"uda1341ts_off", UDA_DAC, 0x16, 0xa2, 63, 0, 1},
        {"uda1341ts_off", UDA_DAC | UDA_ADC, 0x16, 0xa0, 63, 0, 0},
    };
    for (const auto &c : cases) {
        // Running init again restores volume, mute and power, so no row depends on the one before.
        // In the first row 0x5a is 90, 90 modulo 64 is 26, and the byte sent is 63 - 26 = 37.
        board.call("uda1341ts_init");
        std::size_t from = codec.received().size();
        board.call(c.operation, {c.argument});
        std::vector<L3Byte> want = {{A, c.address}, {D, c.data}};
        EXPECT_EQ(since(from), want) << c.operation << "(" << c.argument << ")";
        EXPECT_EQ(board.call("uda1341ts_getvol"), c.getvol) << c.operation << "(" << c.argument << ")";
        EXPECT_EQ(board.call("uda1341ts_status", {UDA_DAC}), c.dac) << c.operation << "(" << c.argument << ")";
        EXPECT_EQ(board.call("uda1341ts_status", {UDA_ADC}), c.adc) << c.operation << "(" << c.argument << ")";
        EXPECT_EQ(codec.dac_powered(), c.dac == 1) << c.operation << "(" << c.argument << ")";
        EXPECT_EQ(codec.adc_powered(), c.adc == 1) << c.operation << "(" << c.argument << ")";
    }
    // Relies on the last row having switched both converters off. Bit 0 of the data byte is the
    // DAC and bit 1 the ADC, so 0xa2 has the ADC on alone.
    board.call("uda1341ts_on", {UDA_ADC});
    EXPECT_EQ(codec.received().back(), (L3Byte{D, 0xa2})) << "powering one converter leaves the other off";
}

// The push-button handler sets the volume while main may be in an operation of its own: an
// interrupt that arrives between the two bytes of main's operation runs only after it.
TEST_F(Uda1341tsTest, AnOperationFromAnInterruptNeverLandsInsideOneOfMain) {
    board.call("uda1341ts_init");
    // Timer 0's vector is borrowed to run the volume handler; vector and volume are in place
    // before the source is unmasked.
    board.write32(pISR_TIMER0, board.symbol("tb_audio_irq_setvol"));
    board.write8(board.symbol("tb_audio_irq_volume"), 0x10);
    board.call("tb_irq_open", {1u << TIMER0});
    std::size_t from = codec.received().size();
    bool pulsed = false;
    board.ports().on_write([&](Port) {
        // One byte past `from` marks the gap between address and data. Several port writes can see
        // that same length, so the flag limits the pulse to one.
        if (!pulsed && codec.received().size() == from + 1) {
            pulsed = true;
            board.intc().pulse(TIMER0);
        }
    });
    board.call("uda1341ts_mute", {1});
    ASSERT_TRUE(pulsed) << "the interrupt arrived after main's address byte";
    EXPECT_EQ(board.read32(board.symbol("tb_audio_irq_count")), 1u);
    std::vector<L3Byte> want = {{A, 0x14}, {D, 0x84}, {A, 0x14}, {D, 63 - 0x10}};
    EXPECT_EQ(since(from), want);
    // The handler's volume byte must leave main's mute in force.
    EXPECT_TRUE(codec.muted());
    EXPECT_EQ(codec.volume(), 63u - 0x10);
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

}  // namespace
}  // namespace tarvo::test
