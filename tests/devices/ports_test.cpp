// The I/O ports on their own: what level each pin carries, the external interrupts' triggers,
// EXTINTPND and the shared request of EINT4..7, and the listeners of port writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex.h"
#include "device_rig.h"
#include "devices/ports.h"

namespace tarvo {
namespace {

using namespace map;

// Checks the port model from both sides of a pin: registers are written through the rig, outside
// signals are applied with ports.drive, and the results are pin levels, PDAT and EXTINTPND values
// and the events recorded on the interrupt lines. The recorder is shared state. Reading it with
// seen() also empties it, so an expected string covers just what happened since the last look, and
// the order of drives, writes and looks is part of each interrupt test.
constexpr unsigned kEint1 = bit_of(IrqSource::Eint1), kEint4To7 = bit_of(IrqSource::Eint4567);

class PortsTest : public ::testing::Test {
protected:
    // Clearing the recorder after attaching drops whatever the lines did during construction, so a
    // test starts from an empty list.
    PortsTest() {
        rig.attach(kPortsBase, 0x58, ports);
        rig.irqs.clear();
    }
    // PGn on its EINT function with trigger `code`, the pin left to its pull-up.
    void eint(unsigned n, unsigned code) {
        // EXTINT holds a 3-bit code per interrupt in 4-bit steps, PCONG 2 bits per pin with 3 for
        // the EINT function. For n = 6 and code 2 that is 2 << 24 and 3 << 12. The trigger is set
        // first, so the pin does not join its interrupt under the old one; other pins keep their
        // settings.
        rig.write(EXTINT, (rig.read(EXTINT) & ~(7u << (4 * n))) | (code << (4 * n)));
        rig.write(PCONG, rig.read(PCONG) | (3u << (2 * n)));
    }
    // What line `bit` did since last asked: + raised, - lowered, ^ pulsed.
    std::string seen(unsigned bit) {
        std::string text;
        for (const auto &e : rig.irqs.events())
            if (e.bit == bit)
                text += e.kind == IrqRecorder::Kind::Pulse ? '^' : e.kind == IrqRecorder::Kind::Raised ? '+' : '-';
        // Drops the events of all lines, not just of `bit`, so a test that follows two lines
        // cannot ask for them one after the other.
        rig.irqs.clear();
        return text;
    }

    DeviceRig rig;
    Ports ports{{rig.irqs.line(IrqSource::Eint0), rig.irqs.line(IrqSource::Eint1), rig.irqs.line(IrqSource::Eint2),
                 rig.irqs.line(IrqSource::Eint3)},
                rig.irqs.line(IrqSource::Eint4567)};
};

TEST_F(PortsTest, APinCarriesItsLatchWhenAnOutputElseWhatDrivesItElseOne) {
    struct {
        Port port;
        unsigned pin;
        std::uint32_t pcon_address, pcon, pdat_address, pdat;
        // Empty means that nothing outside drives the pin; false and true hold it low or high.
        std::optional<bool> drive;
        bool level;
    } cases[] = {
        {Port::B, 9, PCONB, 0x14f, PDATB, 0x000, std::nullopt, false},  // output: the latch
        {Port::B, 9, PCONB, 0x14f, PDATB, 0x200, false, true},          // an output is not overdriven
        {Port::B, 9, PCONB, 0x7ff, PDATB, 0x000, std::nullopt, true},   // bus function, undriven
        {Port::G, 1, PCONG, 0x0000, PDATG, 0x00, std::nullopt, true},   // input: the pull-up
        {Port::G, 1, PCONG, 0x0000, PDATG, 0xff, false, false},         // input driven low
        {Port::G, 1, PCONG, 0x000c, PDATG, 0x00, false, false},         // EINT1 driven low
        {Port::G, 1, PCONG, 0x0004, PDATG, 0x02, false, true},          // output
        {Port::C, 15, PCONC, 0x40000000, PDATC, 0x0000, std::nullopt, false},
        {Port::F, 5, PCONF, 0x00400, PDATF, 0x000, true, false},   // PF5's 3-bit field, 001: output
        {Port::F, 5, PCONF, 0x00800, PDATF, 0x000, false, false},  // 010: a function, driven low
        {Port::A, 9, PCONA, 0x1fe, PDATA, 0x200, std::nullopt, true},
    };
    for (const auto &c : cases) {
        ports.reset();
        rig.write(c.pcon_address, c.pcon);
        rig.write(c.pdat_address, c.pdat);
        ports.drive(c.port, c.pin, c.drive);
        std::string what = "P" + std::string(1, static_cast<char>('A' + static_cast<int>(c.port))) +
                           std::to_string(c.pin) + " with PCON " + hex(c.pcon) + ", PDAT " + hex(c.pdat);
        EXPECT_EQ(ports.level(c.port, c.pin), c.level) << what;
        // PDAT must return the pin and not the stored value: PG1 as an input driven low reads 0
        // even with 0xff written, while PB9 as an output reads its latch even when driven low.
        EXPECT_EQ((rig.read(c.pdat_address) >> c.pin) & 1u, c.level ? 1u : 0u) << what << ": PDAT reads the level";
    }
    // The last PG1 row drove the pin low, so reading 1 here also depends on the reset letting go
    // of outside drives.
    ports.reset();
    rig.write(PUPG, 0xff);
    EXPECT_TRUE(ports.level(Port::G, 1)) << "with its pull-up off, an undriven input still reads 1";
}

TEST_F(PortsTest, EachTriggerCodeRequestsOnItsLevelOrItsEdges) {
    struct {
        unsigned code;
        const char *on_setup, *on_fall, *on_rise;
    } cases[] = {
        {0, "", "+", "-"},                      // low level
        {1, "+", "-", "+"},                     // high level
        {2, "", "^", ""},                       // falling edge
        {3, "", "^", ""},   {4, "", "", "^"},   // rising edge
        {5, "", "", "^"},   {6, "", "^", "^"},  // both edges
        {7, "", "^", "^"},
    };
    for (const auto &c : cases) {
        // The high-level row ends with its request still up. Resetting before clearing keeps any
        // change the reset makes on the line out of the next row's set-up string.
        ports.reset();
        rig.irqs.clear();
        eint(1, c.code);
        EXPECT_EQ(seen(kEint1), c.on_setup) << "EINT1 trigger " << c.code << ", set up with PG1 high";
        ports.drive(Port::G, 1, false);
        EXPECT_EQ(seen(kEint1), c.on_fall) << "EINT1 trigger " << c.code << ", PG1 falls";
        ports.drive(Port::G, 1, true);
        EXPECT_EQ(seen(kEint1), c.on_rise) << "EINT1 trigger " << c.code << ", PG1 rises";
    }
}

TEST_F(PortsTest, ALevelRequestEndsWithTheEintFunctionOrTheLevelTrigger) {
    eint(1, 0);
    ports.drive(Port::G, 1, false);
    EXPECT_EQ(seen(kEint1), "+");
    rig.write(PCONG, 0x0000);
    EXPECT_EQ(seen(kEint1), "-") << "PG1 made an input";
    eint(1, 0);
    EXPECT_EQ(seen(kEint1), "+") << "back on EINT1, still low";
    // PG1 is already low when the trigger becomes falling edge, so there is no edge to report: the
    // level request ends and no pulse follows.
    rig.write(EXTINT, 2u << 4);
    EXPECT_EQ(seen(kEint1), "-") << "trigger changed to falling edge";
}

TEST_F(PortsTest, Eint4To7LatchInExtintpndAndShareOneRequestWhileAnyBitIsSet) {
    eint(6, 2);
    eint(7, 2);
    ports.drive(Port::G, 6, false);
    EXPECT_EQ(rig.read(EXTINTPND), 0x4u) << "EINT6";
    EXPECT_EQ(seen(kEint4To7), "+");
    // The second interrupt sets its own bit while the shared line is already up, so no further
    // rise is due; the line may drop only when the last of the four bits is cleared.
    ports.drive(Port::G, 7, false);
    EXPECT_EQ(rig.read(EXTINTPND), 0xcu) << "EINT6 and EINT7";
    rig.write(EXTINTPND, 0x0);
    EXPECT_EQ(rig.read(EXTINTPND), 0xcu) << "writing 0 clears nothing";
    rig.write(EXTINTPND, 0x4);
    EXPECT_EQ(rig.read(EXTINTPND), 0x8u) << "writing 1 clears that bit only";
    EXPECT_EQ(seen(kEint4To7), "") << "EINT7 still pending: the request stays up";
    rig.write(EXTINTPND, 0xffffffff);
    EXPECT_EQ(rig.read(EXTINTPND), 0u);
    EXPECT_EQ(seen(kEint4To7), "-");

    eint(4, 0);  // low level, held low
    ports.drive(Port::G, 4, false);
    EXPECT_EQ(seen(kEint4To7), "+");
    // The low level sets the bit again within the same write, and the empty string below requires
    // that the shared line shows no dip, neither a fall nor a new rise.
    rig.write(EXTINTPND, 0x1);
    EXPECT_EQ(rig.read(EXTINTPND), 0x1u) << "a level held active sets its bit again at once";
    EXPECT_EQ(seen(kEint4To7), "");
}

// Each write is reported with its port, in the order made. EXTINT and SPUCR lie in the same
// register window but belong to no single port, so they add nothing to the list.
TEST_F(PortsTest, ListenersHearOfEveryWriteOfAPortsOwnRegisters) {
    std::vector<Port> heard;
    ports.on_write([&](Port p) { heard.push_back(p); });
    rig.write(PDATB, 0x600);
    rig.write(PCONA, 0x1fe);
    rig.write(PUPG, 0x30);
    rig.write(EXTINT, 0x22000220);
    rig.write(SPUCR, 0x7);
    EXPECT_EQ(heard, (std::vector<Port>{Port::B, Port::A, Port::G}));
}

}  // namespace
}  // namespace tarvo
