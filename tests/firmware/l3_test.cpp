// The L3 bus driver seen at the port pins: bit order, clock edges, mode line, the LED bits.
#include "l3_fixture.h"

#include <vector>

#include "devices/ports.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t CLKCON = 0x01d80004;
constexpr std::uint32_t L3MODE = 1u << 4, L3CLOCK = 1u << 5, L3DATA = 1u << 9;
constexpr std::uint32_t LEFT_LED = 1u << 9, RIGHT_LED = 1u << 10;

class L3Test : public L3BusTest {
protected:
    // Keeps the order of the writes across both ports, which is what lets a test tell the data
    // level at a clock edge. Writes to the configuration registers are left out.
    std::vector<Access> port_writes() {
        std::vector<Access> writes;
        for (const auto &a : board.bus().log())
            if (a.write && (a.address == PDATA || a.address == PDATB))
                writes.push_back(a);
        return writes;
    }
};

TEST_F(L3Test, InitMakesThePinsOutputsAndIdlesTheBusWithTheLedsAsTheyWere) {
    // Sets up the opposite of what L3_init should leave: the clock bits off, the three bus pins
    // not outputs and both bus lines low. A zero PCONA or PCONB bit makes its pin an output.
    board.device_write(CLKCON, 0);
    board.device_write(PCONA, 0x3ff);
    board.device_write(PCONB, 0x14f | L3MODE | L3CLOCK);
    board.device_write(PDATB, RIGHT_LED);  // left lit, right dark
    board.call("L3_init");
    EXPECT_EQ(hex32(board.device_read(CLKCON)), hex32(0x480));
    EXPECT_EQ(hex32(board.device_read(PCONA)), hex32(0x3ff & ~L3DATA));
    EXPECT_EQ(hex32(board.device_read(PCONB)), hex32(0x14f));
    EXPECT_EQ(hex32(board.ports().latch(Port::B)), hex32(RIGHT_LED | L3MODE | L3CLOCK));
}

// L3DATA at each rising edge of L3CLOCK, and L3MODE all through the byte.
TEST_F(L3Test, ABytesBitsGoOutLeastSignificantFirstOnTheRisingClockEdges) {
    struct Case {
        std::uint8_t byte, mode;
        std::vector<int> bits;
    } cases[] = {
        {0x14, 0, {0, 0, 1, 0, 1, 0, 0, 0}},
        {0xa3, 1, {1, 1, 0, 0, 0, 1, 0, 1}},
    };
    for (const auto &c : cases) {
        board.bus().clear_log();
        board.bus().set_logging(true);
        board.call("L3_putByte", {c.byte, c.mode});
        board.bus().set_logging(false);
        auto writes = port_writes();
        std::vector<int> sampled;
        // The replay starts from the idle bus, with mode and clock high, so the first clock write
        // counts as a falling edge and not as a rising one.
        std::uint32_t pdata = 0, pdatb = L3MODE | L3CLOCK;
        unsigned pdatb_writes = 0, pdata_writes = 0;
        for (const auto &w : writes) {
            if (w.address == PDATA) {
                pdata = w.value;
                ++pdata_writes;
                continue;
            }
            ++pdatb_writes;
            // A bit is taken where the clock goes from low to high, with the data last written to
            // port A. For 0x14, binary 00010100, the samples are 0, 0, 1, 0, 1, 0, 0, 0.
            if (!(pdatb & L3CLOCK) && (w.value & L3CLOCK))
                sampled.push_back((pdata & L3DATA) ? 1 : 0);
            // The last write is exempt because it puts the bus back to idle with L3MODE high, even
            // after a byte sent with mode 0.
            if (&w != &writes.back()) {
                EXPECT_EQ((w.value & L3MODE) != 0, c.mode == 1) << "L3MODE in PDATB write " << pdatb_writes;
            }
            pdatb = w.value;
        }
        EXPECT_EQ(sampled, c.bits) << "byte " << int{c.byte};
        EXPECT_EQ(pdatb & (L3MODE | L3CLOCK), L3MODE | L3CLOCK) << "idle at the end";
        // Two clock edges for each of the eight bits make 16 writes, and two more frame the byte.
        // Port A is written once per bit.
        EXPECT_EQ(pdatb_writes, 18u);
        EXPECT_EQ(pdata_writes, 8u);
    }
}

TEST_F(L3Test, EveryPortBWriteKeepsTheLedBitsAndClearsTheOthers) {
    expect_warnings();  // lone data bytes, with no address byte before them
    // The four LED states are tried in turn, since a driver that forced a LED on or off would
    // still pass with the state that happened to match.
    for (std::uint32_t leds : {0u, LEFT_LED, RIGHT_LED, LEFT_LED | RIGHT_LED}) {
        board.device_write(PDATB, leds | L3MODE | L3CLOCK);
        board.bus().clear_log();
        board.bus().set_logging(true);
        board.call("L3_putByte", {0x5a, 1});
        board.bus().set_logging(false);
        for (const auto &w : port_writes()) {
            if (w.address == PDATB) {
                // With the two bus lines masked out the rest must equal the LED bits exactly, so
                // any other port B bit that is set fails as well.
                ASSERT_EQ(hex32(w.value & ~(L3MODE | L3CLOCK)), hex32(leds)) << "LED bits " << hex32(leds);
            }
        }
    }
}

}  // namespace
}  // namespace tarvo::test
