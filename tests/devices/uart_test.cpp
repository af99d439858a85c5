// The UART model on its own: the line rate, the FIFOs and their status bits, bytes from the
// host, the clock gate, and UART1's silent line.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
#include "devices/uart.h"

namespace tarvo {
namespace {

constexpr std::uint32_t UART0 = 0x01d00000, UART1 = 0x01d04000;
constexpr std::uint32_t ULCON = 0x00, UFCON = 0x08, UTRSTAT = 0x10, UFSTAT = 0x18, UTXH = 0x20, URXH = 0x24,
                        UBRDIV = 0x28;
constexpr std::uint32_t CLKCON = 0x01d80004;
constexpr std::uint32_t kRxFull = 1u << 8, kTxFull = 1u << 9;

class UartModelTest : public ::testing::Test {
protected:
    void SetUp() override { configure(UART0); }
    // 8N1, FIFOs on, divisor 34.
    void configure(std::uint32_t base) {
        board.device_write(base + ULCON, 0x3);
        board.device_write(base + UFCON, 0x1);
        board.device_write(base + UBRDIV, 34);
    }
    std::uint32_t reg(std::uint32_t offset) { return board.device_read(UART0 + offset); }
    void send(const std::string &bytes, std::uint32_t base = UART0) {
        for (char c : bytes)
            board.device_write(base + UTXH, static_cast<std::uint8_t>(c), 1);
    }
    // Moves the clock on (no CPU running), running each event at its time.
    void advance(Time by) { board.scheduler().run_until(board.now() + by); }
    Time character() { return board.scheduler().cycles(160 * 35); }  // 10 bits of 16 x (34 + 1) cycles
    Board board;
};

TEST_F(UartModelTest, EachByteLeavesAfterOneCharacterTime) {
    EXPECT_EQ(board.uart0().character_time(), character());
    send("abc");
    advance(character() - 1);
    EXPECT_EQ(board.console(), "") << "still on the line";
    advance(1);
    EXPECT_EQ(board.console(), "a");
    advance(character());
    EXPECT_EQ(board.console(), "ab");
    advance(character());
    EXPECT_EQ(board.console(), "abc");
    EXPECT_EQ(reg(UTRSTAT), 0x6u) << "buffer and transmitter empty";
}

TEST_F(UartModelTest, TheCharacterTimeFollowsTheLineSettingsAndMclk) {
    struct Case {
        std::uint32_t ulcon, ubrdiv, plcon;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {0x03, 34, 0x38021, 10},   // 8N1 at 64 MHz
        {0x07, 34, 0x38021, 11},   // two stop bits
        {0x2b, 34, 0x38021, 11},   // even parity
        {0x00, 34, 0x38021, 7},    // five data bits
        {0x03, 103, 0x38021, 10},  // 38400 baud
        {0x03, 34, 0x38080, 10},   // at the reset clock
    };
    for (const auto &c : cases) {
        board.device_write(0x01d80000, c.plcon);
        board.device_write(UART0 + ULCON, c.ulcon);
        board.device_write(UART0 + UBRDIV, c.ubrdiv);
        EXPECT_EQ(board.uart0().character_time(), board.scheduler().cycles(c.bits * 16 * (c.ubrdiv + 1)))
            << "ULCON " << c.ulcon << ", UBRDIV " << c.ubrdiv;
    }
}

TEST_F(UartModelTest, AFullTransmitFifoReadsCountZeroWithItsFullBit) {
    send(std::string(17, 'x'));  // one on the line, sixteen waiting
    EXPECT_EQ(reg(UFSTAT) & 0x2f0, kTxFull | 0x00);
    EXPECT_EQ(reg(UTRSTAT) & 0x6, 0u);
    send("y");
    advance(17 * character());
    EXPECT_EQ(board.console(), std::string(17, 'x')) << "the byte written to a full FIFO is lost";
    EXPECT_FALSE(board.warnings().empty());
    send("abc");
    EXPECT_EQ(reg(UFSTAT) & 0x2f0, 0x20u) << "two waiting";
}

TEST_F(UartModelTest, HostBytesArriveAtTheLineRateAndWaitWhileTheFifoIsFull) {
    const std::string text = "0123456789abcdefghij";  // 20: more than the FIFO holds
    board.uart0().receive(text);
    EXPECT_EQ(reg(UFSTAT) & 0x10f, 0u);
    advance(character());
    EXPECT_EQ(reg(UFSTAT) & 0x10f, 1u);
    EXPECT_EQ(reg(UTRSTAT) & 0x1, 1u) << "receive data ready";
    advance(19 * character());
    EXPECT_EQ(reg(UFSTAT) & 0x10f, kRxFull | 0u) << "16 bytes: count 0 with the full bit";
    std::string got;
    for (int k = 0; k < 16; ++k)
        got.push_back(static_cast<char>(board.device_read(UART0 + URXH, 1)));
    advance(4 * character());
    EXPECT_EQ(reg(UFSTAT) & 0x10f, 4u) << "the four the host still held";
    for (int k = 0; k < 4; ++k)
        got.push_back(static_cast<char>(board.device_read(UART0 + URXH, 1)));
    EXPECT_EQ(got, text) << "in order, none lost";
    EXPECT_EQ(reg(UTRSTAT) & 0x1, 0u);
}

TEST_F(UartModelTest, FifoResetsEmptyTheFifosAndClearThemselves) {
    board.uart0().receive("abc");
    advance(3 * character());
    send("0123");
    board.device_write(UART0 + UFCON, 0x7);
    EXPECT_EQ(reg(UFCON), 0x1u);
    EXPECT_EQ(reg(UFSTAT), 0u);
    advance(10 * character());
    EXPECT_EQ(board.console(), "0") << "only the byte already on the line";
}

TEST_F(UartModelTest, AGatedUartNeitherSendsNorReceives) {
    board.device_write(CLKCON, 0x7ff8 & ~(1u << 8));
    send("a");
    board.uart0().receive("b");
    advance(5 * character());
    EXPECT_EQ(board.console(), "");
    EXPECT_EQ(reg(UFSTAT) & 0xf, 0u);
    board.device_write(CLKCON, 0x7ff8);
    advance(character());
    EXPECT_EQ(board.console(), "a");
    EXPECT_EQ(reg(UFSTAT) & 0xf, 1u);
}

TEST_F(UartModelTest, Uart1KeepsItsRegistersButNothingIsOnItsLine) {
    configure(UART1);
    EXPECT_EQ(board.device_read(UART1 + UBRDIV), 34u);
    send("hi", UART1);
    EXPECT_EQ(board.device_read(UART1 + UTRSTAT) & 0x4, 0u) << "sending";
    advance(2 * board.uart1().character_time());
    EXPECT_EQ(board.device_read(UART1 + UTRSTAT), 0x6u) << "sent";
    EXPECT_EQ(board.console(), "") << "the console is UART0's";
}

TEST_F(UartModelTest, ResetEmptiesEverything) {
    send("abc");
    board.uart0().receive("xyz");
    board.reset();
    advance(1 * kMillisecond);
    EXPECT_EQ(board.console(), "");
    EXPECT_EQ(reg(UFSTAT), 0u);
    EXPECT_EQ(reg(UTRSTAT), 0x6u);
    EXPECT_EQ(reg(UBRDIV), 0u);
}

}  // namespace
}  // namespace tarvo
