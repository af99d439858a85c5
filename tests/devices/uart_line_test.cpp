// What a UART tells the listener on its lines: each character once, as it starts, bit by bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_rig.h"
#include "devices/uart.h"

namespace tarvo {
namespace {

// Records each call of the UART's line listener as the line, the time of the first level and the
// number of levels, then compares the whole list, order included. The listener also checks that
// successive levels are one bit time apart. Sending and receiving are started together, so both
// lines are seen side by side.
constexpr std::uint32_t UART0 = map::kUart0Base, ULCON = 0x00, UBRDIV = 0x28, UTXH = 0x20;

struct Told {
    UartLine line;
    Time at;
    unsigned bits;
    bool operator==(const Told &) const = default;
};

// Lets GoogleTest print a readable list when a comparison of Told vectors fails.
std::ostream &operator<<(std::ostream &os, const Told &t) {
    return os << (t.line == UartLine::Tx ? "TX" : "RX") << " at " << t.at << " ps, " << t.bits << " bits";
}

class UartLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.attach(UART0, 0x30, uart);
        rig.write(UART0 + ULCON, 0x3);
        rig.write(UART0 + UBRDIV, 34);
        uart.on_line([this](UartLine line, std::span<const LineLevel> levels) {
            told.push_back({line, levels.front().at, static_cast<unsigned>(levels.size())});
            for (std::size_t k = 0; k < levels.size(); ++k)
                EXPECT_EQ(levels[k].at - levels.front().at, k * bit()) << "bit " << k;
        });
    }
    // A bit is 16 x (UBRDIV + 1) cycles; with the 34 set above that is 560.
    Time bit() { return rig.scheduler.cycles(16 * 35); }

    DeviceRig rig;
    Uart uart{rig.scheduler,
              rig.clock.gate(8),
              {rig.irqs.line(IrqSource::Urxd0), rig.irqs.line(IrqSource::Utxd0), rig.irqs.line(IrqSource::Uerr01)},
              nullptr,
              rig.device_log("UART0")};
    std::vector<Told> told;
};

TEST_F(UartLineTest, CharactersFollowingEachOtherAreToldAsEachStarts) {
    for (char c : std::string("ab"))
        rig.write(UART0 + UTXH, static_cast<std::uint8_t>(c), 1);
    uart.receive("xy");
    // Two characters of 10 bits take 20 bit times; the other five would show a character told too
    // often.
    rig.advance(25 * bit());
    const std::vector<Told> want = {
        {UartLine::Tx, 0, 10}, {UartLine::Rx, 0, 10}, {UartLine::Tx, 10 * bit(), 10}, {UartLine::Rx, 10 * bit(), 10}};
    EXPECT_EQ(told, want);
}

TEST_F(UartLineTest, ACharacterAGatedUartHoldsOnTheLineIsToldOnce) {
    // Clears bit 8, the gate this UART was built with.
    rig.write(map::CLKCON, 0x7ff8 & ~(1u << 8));
    rig.write(UART0 + UTXH, 'a', 1);
    uart.receive("b");
    rig.advance(50 * bit());
    rig.write(map::CLKCON, 0x7ff8);
    rig.advance(20 * bit());
    ASSERT_TRUE(uart.take_byte()) << "the byte arrived once the clock came back";
    // Both were told at time 0 with the clock off. They finish after it returns, without a second
    // call.
    const std::vector<Told> want = {{UartLine::Tx, 0, 10}, {UartLine::Rx, 0, 10}};
    EXPECT_EQ(told, want);
}

}  // namespace
}  // namespace tarvo
