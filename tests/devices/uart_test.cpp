// The UART model on its own: the line rate, the FIFOs and their status bits, bytes from the
// host, overrun, the receive, transmit and error interrupts at their character times, the clock
// gate, and UART1's silent line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_rig.h"
#include "devices/uart.h"

namespace tarvo {
namespace {

// Runs two UART models on one rig, feeding them by register writes and by receive() for bytes from
// the host. What UART0 sends is gathered in `console`, and the recorder behind the interrupt lines
// keeps each change with its time. Tests advance by whole character times and compare status bits,
// bytes and interrupt events at those instants. Settings have to be in place before the bytes go
// in, as the divisor and frame format fix how long each one takes.
constexpr std::uint32_t UART0 = map::kUart0Base, UART1 = map::kUart1Base;
constexpr std::uint32_t ULCON = 0x00, UCON = 0x04, UFCON = 0x08, UTRSTAT = 0x10, UERSTAT = 0x14, UFSTAT = 0x18,
                        UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;
// These are bit numbers, not masks, as line_events() compares them with the recorder's `bit`.
constexpr unsigned kRx0 = bit_of(IrqSource::Urxd0), kTx0 = bit_of(IrqSource::Utxd0), kErr = bit_of(IrqSource::Uerr01);
using Kind = IrqRecorder::Kind;
// The full bits of UFSTAT. The counts beside them have four bits each, bits 0 to 3 for receive and
// 4 to 7 for transmit, so 16 waiting bytes read as 0 and the full bit tells that from empty.
constexpr std::uint32_t kRxFull = 1u << 8, kTxFull = 1u << 9;

class UartModelTest : public ::testing::Test {
protected:
    UartModelTest() {
        rig.attach(UART0, 0x30, uart0);
        // UART1 is attached but left unconfigured; a test that uses it calls configure(UART1)
        // itself.
        rig.attach(UART1, 0x30, uart1);
        configure(UART0);
    }
    // 8N1, FIFOs on, divisor 34.
    void configure(std::uint32_t base) {
        rig.write(base + ULCON, 0x3);
        rig.write(base + UFCON, 0x1);
        rig.write(base + UBRDIV, 34);
    }
    std::uint32_t reg(std::uint32_t offset) { return rig.read(UART0 + offset); }
    void send(const std::string &bytes, std::uint32_t base = UART0) {
        for (char c : bytes)
            rig.write(base + UTXH, static_cast<std::uint8_t>(c), 1);
    }
    void advance(Time by) { rig.advance(by); }
    Time character() { return rig.scheduler.cycles(160 * 35); }  // 10 bits of 16 x (34 + 1) cycles
    // What line `bit` did, each at its time in character times from `start`.
    std::vector<std::pair<double, Kind>> line_events(unsigned bit, Time start = 0) {
        std::vector<std::pair<double, Kind>> out;
        for (const auto &e : rig.irqs.events())
            if (e.bit == bit)
                out.emplace_back(static_cast<double>(e.at - start) / static_cast<double>(character()), e.kind);
        return out;
    }

    DeviceRig rig;
    std::string console;  // what left UART0's line
    Uart uart0{rig.scheduler,
               rig.clock.gate(8),
               {rig.irqs.line(IrqSource::Urxd0), rig.irqs.line(IrqSource::Utxd0), rig.irqs.line(IrqSource::Uerr01)},
               [this](std::uint8_t byte) { console.push_back(static_cast<char>(byte)); },
               rig.device_log("UART0")};
    // Has no receiver for its bytes, and shares the error line Uerr01 with UART0.
    Uart uart1{rig.scheduler,
               rig.clock.gate(9),
               {rig.irqs.line(IrqSource::Urxd1), rig.irqs.line(IrqSource::Utxd1), rig.irqs.line(IrqSource::Uerr01)},
               nullptr,
               rig.device_log("UART1")};
};

TEST_F(UartModelTest, EachByteLeavesAfterOneCharacterTime) {
    EXPECT_EQ(uart0.character_time(), character());
    send("abc");
    // Stops one time unit short of the end, then takes that unit, to fix the instant the byte
    // leaves.
    advance(character() - 1);
    EXPECT_EQ(console, "") << "still on the line";
    advance(1);
    EXPECT_EQ(console, "a");
    advance(character());
    EXPECT_EQ(console, "ab");
    advance(character());
    EXPECT_EQ(console, "abc");
    EXPECT_EQ(reg(UTRSTAT), 0x6u) << "buffer and transmitter empty";
}

TEST_F(UartModelTest, TheCharacterTimeFollowsTheLineSettingsAndMclk) {
    struct Case {
        std::uint32_t ulcon, ubrdiv, pllcon;
        std::uint64_t bits;
    };
    // The bits are one start bit, five data bits plus the low two bits of ULCON, a parity bit if
    // chosen, and one or two stop bits. 0x2b gives 1 + 8 + 1 + 1 = 11 and 0x00 gives 1 + 5 + 1 =
    // 7.
    const Case cases[] = {
        {0x03, 34, 0x38021, 10},   // 8N1 at 64 MHz
        {0x07, 34, 0x38021, 11},   // two stop bits
        {0x2b, 34, 0x38021, 11},   // even parity
        {0x00, 34, 0x38021, 7},    // five data bits
        {0x03, 103, 0x38021, 10},  // 38400 baud
        {0x03, 34, 0x38080, 10},   // at the reset clock
    };
    for (const auto &c : cases) {
        rig.write(map::PLLCON, c.pllcon);
        rig.write(UART0 + ULCON, c.ulcon);
        rig.write(UART0 + UBRDIV, c.ubrdiv);
        // cycles() is asked after PLLCON is written, so both sides use the clock of this row.
        EXPECT_EQ(uart0.character_time(), rig.scheduler.cycles(c.bits * 16 * (c.ubrdiv + 1)))
            << "ULCON " << c.ulcon << ", UBRDIV " << c.ubrdiv;
    }
}

TEST_F(UartModelTest, AFullTransmitFifoReadsCountZeroWithItsFullBit) {
    send(std::string(17, 'x'));  // one on the line, sixteen waiting
    // The mask 0x2f0 keeps the transmit count and its full bit.
    EXPECT_EQ(reg(UFSTAT) & 0x2f0, kTxFull | 0x00);
    EXPECT_EQ(reg(UTRSTAT) & 0x6, 0u);
    send("y");
    advance(17 * character());
    EXPECT_EQ(console, std::string(17, 'x')) << "the byte written to a full FIFO is lost";
    EXPECT_EQ(rig.warnings(),
              std::vector<std::string>{"UART0: a byte written to UTXH with the transmit FIFO full was lost"});
    // The FIFO has drained by now, so "a" goes straight to the line and "b" and "c" wait.
    send("abc");
    EXPECT_EQ(reg(UFSTAT) & 0x2f0, 0x20u) << "two waiting";
}

TEST_F(UartModelTest, OnlyAnAccessThatReachesTheDataByteSendsOrTakesOne) {
    // Lane 1 holds no data, so this 'x' must not be sent.
    rig.write(UART0 + UTXH + 1, 'x', 1);
    rig.write(UART0 + UTXH, 0x4241, 4);  // a word: its low byte goes
    uart0.receive("r");
    advance(2 * character());
    EXPECT_EQ(console, "A");
    // Reading beside the data byte returns 0 and must leave 'r' in the FIFO for the last read.
    EXPECT_EQ(rig.read(UART0 + URXH + 1, 1), 0u);
    EXPECT_EQ(reg(UFSTAT) & 0xf, 1u) << "a read beside URXH takes nothing";
    EXPECT_EQ(rig.read(UART0 + URXH, 1), std::uint32_t{'r'});
}

TEST_F(UartModelTest, HostBytesArriveAtTheLineRateAndOverrunAFullFifo) {
    rig.write(UART0 + UCON, 0x40);                    // the error interrupt on
    const std::string text = "0123456789abcdefghij";  // 20: more than the FIFO holds
    uart0.receive(text);
    EXPECT_EQ(uart0.host_pending(), 20u);
    // The mask 0x10f keeps the receive count and its full bit. Nothing has arrived yet: the bytes
    // are still counted by host_pending().
    EXPECT_EQ(reg(UFSTAT) & 0x10f, 0u);
    advance(character());
    EXPECT_EQ(reg(UFSTAT) & 0x10f, 1u);
    EXPECT_EQ(reg(UTRSTAT) & 0x1, 1u) << "receive data ready";
    advance(15 * character());
    EXPECT_EQ(reg(UFSTAT) & 0x10f, kRxFull | 0u) << "16 bytes: count 0 with the full bit";
    EXPECT_EQ(reg(UERSTAT), 0u) << "no overrun yet";
    // Bytes 17 to 20 find the FIFO full. They leave the host's queue all the same, so
    // host_pending() reaches 0.
    advance(4 * character());
    EXPECT_EQ(uart0.host_pending(), 0u);
    EXPECT_EQ(reg(UERSTAT), 1u) << "overrun";
    EXPECT_EQ(reg(UERSTAT), 0u) << "cleared by the read";
    std::string got;
    for (int k = 0; k < 16; ++k)
        got.push_back(static_cast<char>(rig.read(UART0 + URXH, 1)));
    EXPECT_EQ(got, text.substr(0, 16)) << "the bytes received stay; the later ones are lost";
    EXPECT_EQ(reg(UTRSTAT) & 0x1, 0u);
    // UERSTAT shows one overrun bit however many bytes were lost, but the line pulses for each of
    // the four.
    const std::vector<std::pair<double, Kind>> want = {
        {17, Kind::Pulse}, {18, Kind::Pulse}, {19, Kind::Pulse}, {20, Kind::Pulse}};
    EXPECT_EQ(line_events(kErr), want) << "the error line, at each lost byte";
}

TEST_F(UartModelTest, TheReceiveInterruptComesAtItsTriggerLevelOrTimeOut) {
    struct Case {
        const char *what;
        std::uint32_t ufcon, ucon;
        std::size_t bytes;
        std::vector<std::pair<double, Kind>> want;  // in character times from the first byte's start
    };
    // In UFCON bit 0 turns the FIFOs on and bits 4 and 5 choose the trigger: 0 for 4 bytes, 1 for
    // 8, 3 for 16. In UCON 0x80 adds the time-out and 0x100 makes the request a level. The
    // time-out row has its second byte at 2 and pulses three idle character times later, at 5.
    // Five bytes at trigger 4 pulse once, as the level is reached.
    const Case cases[] = {
        {"non-FIFO: each byte", 0x00, 0x01, 1, {{1, Kind::Pulse}}},
        {"trigger 4", 0x01, 0x01, 5, {{4, Kind::Pulse}}},
        {"trigger 8", 0x11, 0x01, 8, {{8, Kind::Pulse}}},
        {"trigger 16", 0x31, 0x01, 16, {{16, Kind::Pulse}}},
        {"below the trigger, no time-out", 0x01, 0x01, 2, {}},
        {"below the trigger, time-out", 0x01, 0x81, 2, {{5, Kind::Pulse}}},
        {"level type: held while at the trigger", 0x01, 0x101, 4, {{4, Kind::Raised}}},
        {"receive off", 0x01, 0x00, 4, {}},
    };
    for (const auto &c : cases) {
        uart0.reset();
        configure(UART0);
        rig.write(UART0 + UFCON, c.ufcon);
        rig.write(UART0 + UCON, c.ucon);
        // Cleared after the reset and the set-up, so that no line change they cause counts as an
        // event of the row.
        rig.irqs.clear();
        Time start = rig.now();
        uart0.receive(std::string(c.bytes, 'x'));
        advance(20 * character());
        EXPECT_EQ(line_events(kRx0, start), c.want) << c.what;
    }
}

TEST_F(UartModelTest, ReadingBelowTheTriggerDropsALevelRequest) {
    rig.write(UART0 + UCON, 0x101);
    uart0.receive("abcd");
    advance(4 * character());
    // Drops the Raised event of the fourth byte, leaving the effect of the read alone. The read
    // takes the FIFO from 4 to 3, below the trigger.
    rig.irqs.clear();
    rig.read(UART0 + URXH, 1);
    const std::vector<std::pair<double, Kind>> want = {{0, Kind::Lowered}};
    EXPECT_EQ(line_events(kRx0, rig.now()), want);
}

TEST_F(UartModelTest, TheTransmitInterruptComesAsTheFifoDrainsToItsTrigger) {
    struct Case {
        const char *what;
        std::uint32_t ufcon, ucon;
        std::size_t bytes;
        std::vector<std::pair<double, Kind>> want;  // in character times from the write
    };
    // With trigger 4, ten bytes leave nine waiting once the first is on the line, and five more
    // character times bring that down to 4. With trigger 12, fifteen waiting bytes reach 12 after
    // three. There is no pulse at 0 in these rows because the first byte never takes the FIFO
    // above its trigger.
    const Case cases[] = {
        // The first byte goes to the shift register at once, which empties the FIFO again; the
        // last leaves the FIFO as the second ends. Entering the mode pulses nothing, but holds
        // a level-type line.
        {"trigger 0", 0x01, 0x04, 3, {{0, Kind::Pulse}, {2, Kind::Pulse}}},
        {"trigger 4", 0x41, 0x04, 10, {{5, Kind::Pulse}}},
        {"trigger 12", 0xc1, 0x04, 16, {{3, Kind::Pulse}}},
        {"non-FIFO", 0x00, 0x04, 1, {{0, Kind::Pulse}}},
        {"level type",
         0x01,
         0x204,
         3,
         {{0, Kind::Raised}, {0, Kind::Lowered}, {0, Kind::Raised}, {0, Kind::Lowered}, {2, Kind::Raised}}},
    };
    for (const auto &c : cases) {
        uart0.reset();
        configure(UART0);
        rig.write(UART0 + UFCON, c.ufcon);
        rig.irqs.clear();
        Time start = rig.now();
        // Written after the recorder is cleared, unlike in the receive test, because entering the
        // mode is part of what the level-type row expects.
        rig.write(UART0 + UCON, c.ucon);
        send(std::string(c.bytes, 'x'));
        advance(20 * character());
        EXPECT_EQ(line_events(kTx0, start), c.want) << c.what;
    }
}

TEST_F(UartModelTest, FifoResetsEmptyTheFifosAndClearThemselves) {
    uart0.receive("abc");
    advance(3 * character());
    send("0123");
    // Bit 0 keeps the FIFOs on, bits 1 and 2 reset them. The two reset bits read back as 0,
    // leaving 0x1.
    rig.write(UART0 + UFCON, 0x7);
    EXPECT_EQ(reg(UFCON), 0x1u);
    EXPECT_EQ(reg(UFSTAT), 0u);
    advance(10 * character());
    // '0' had already moved to the shift register, which a FIFO reset does not touch; "123" was
    // still waiting.
    EXPECT_EQ(console, "0") << "only the byte already on the line";
}

TEST_F(UartModelTest, AGatedUartNeitherSendsNorReceives) {
    rig.write(map::CLKCON, 0x7ff8 & ~(1u << 8));
    send("a");
    uart0.receive("b");
    advance(5 * character());
    EXPECT_EQ(console, "");
    EXPECT_EQ(reg(UFSTAT) & 0xf, 0u);
    rig.write(map::CLKCON, 0x7ff8);
    // One full character time is enough for both bytes, so the five spent without a clock neither
    // advanced them nor lost them.
    advance(character());
    EXPECT_EQ(console, "a");
    EXPECT_EQ(reg(UFSTAT) & 0xf, 1u);
}

TEST_F(UartModelTest, Uart1KeepsItsRegistersButNothingIsOnItsLine) {
    configure(UART1);
    EXPECT_EQ(rig.read(UART1 + UBRDIV), 34u);
    send("hi", UART1);
    EXPECT_EQ(rig.read(UART1 + UTRSTAT) & 0x4, 0u) << "sending";
    // UART1 has the same divisor and format, so two bytes need two of its character times even
    // with nobody to take them.
    advance(2 * uart1.character_time());
    EXPECT_EQ(rig.read(UART1 + UTRSTAT), 0x6u) << "sent";
    EXPECT_EQ(console, "") << "the console is UART0's";
}

TEST_F(UartModelTest, ResetEmptiesTheChipButTheHostsBytesGoOnArriving) {
    send("abc");
    uart0.receive("xyz");
    // Half way through a character, so the reset hits a byte on the line as well as those waiting
    // in the FIFO.
    advance(character() / 2);
    uart0.reset();
    EXPECT_EQ(reg(UFSTAT), 0u);
    EXPECT_EQ(reg(UTRSTAT), 0x6u);
    EXPECT_EQ(reg(UBRDIV), 0u);
    // The reset cleared the divisor and the format; without setting them again the bytes would not
    // take the time character() counts with.
    configure(UART0);
    advance(3 * character());
    EXPECT_EQ(console, "") << "what was in the transmitter is gone";
    EXPECT_EQ(reg(UFSTAT) & 0xf, 3u) << "the host's bytes, still on their way";
    // The first byte from the host comes out first, so the reset neither dropped nor reordered it.
    EXPECT_EQ(rig.read(UART0 + URXH, 1), std::uint32_t{'x'});
}

}  // namespace
}  // namespace tarvo
