// The UART driver, run in the emulated CPU: the console's register set-up, what it sends and how
// it reads and converts lines typed on the console; UART1's line beside it, and the byte-ready
// queries of both.
#include "testbench.h"

#include "devices/uart.h"

#include <climits>
#include <string>
#include <vector>

namespace tarvo::test {
namespace {

constexpr std::uint32_t CLKCON = 0x01d80004, PCONE = 0x01d20028, PUPE = 0x01d20030;
constexpr std::uint32_t ULCON0 = 0x01d00000, UCON0 = 0x01d00004, UFCON0 = 0x01d00008, UMCON0 = 0x01d0000c,
                        UTRSTAT0 = 0x01d00010, UBRDIV0 = 0x01d00028;
constexpr std::uint32_t kTransmitterEmpty = 1u << 2;

// Tests start with the console's UART set up by uart0_init. Input is queued on the emulated UART
// before the reading function is called, and output is taken from the board's console.
// tb_uart_line is the shared memory for strings passed to the driver and for lines it stores.
class UartTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("uart0_init");
    }
    // What the console receives from `send` once the transmitter has emptied.
    template <typename Send>
    std::string sent_by(Send send) {
        // Console text piles up during a test, so the length beforehand marks where this output
        // begins.
        std::size_t before = board.console().size();
        send();
        // A send function can return while its last bytes are still going out. Comparing before
        // the transmitter is empty could miss the end of the text.
        board.run_until([this] { return board.device_read(UTRSTAT0) & kTransmitterEmpty; }, 1 * kSecond);
        return board.console().substr(before);
    }
    std::uint32_t line_buffer() { return board.symbol("tb_uart_line"); }
    // Paints the buffer with a known byte, so that a write outside the expected range shows and a
    // missing NUL is not hidden by old zeros.
    void fill_line_buffer(std::uint8_t byte) {
        board.write_bytes(line_buffer(), std::vector<std::uint8_t>(1100, byte));
    }
    std::uint32_t read_line(const char *reader) { return board.call(reader); }
};

TEST_F(UartTest, InitPowersThePinsAndTheLineInOrder) {
    board.device_write(CLKCON, 0);
    // PCONE has two bits a pin and starts with all of them set, so going to 0x3ffeb clears bits 2
    // and 4 and must leave the rest. PUPE starts at 0, so its two bits have to be set by the call.
    // Logging begins after these presets, which keeps them out of the list.
    board.device_write(PCONE, 0x3ffff);
    board.device_write(PUPE, 0);
    board.bus().set_logging(true);
    board.call("uart0_init");
    struct Write {
        std::uint32_t address, value;
    };
    const Write want[] = {
        {CLKCON, 0x580},   // UART0 with the bus clocks
        {PCONE, 0x3ffeb},  // PE1 and PE2 to 10, the other pins kept
        {PUPE, 0x6},      {UFCON0, 0x1}, {UMCON0, 0x0}, {ULCON0, 0x3}, {UBRDIV0, 0x22}, {UCON0, 0x5},
    };
    std::vector<Access> writes;
    for (const Access &a : board.bus().log())
        if (a.write)
            writes.push_back(a);
    // The loop indexes `want` by positions in `writes`, so the sizes must agree first.
    ASSERT_EQ(writes.size(), std::size(want));
    for (std::size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(hex32(writes[k].address), hex32(want[k].address)) << "write " << k;
        EXPECT_EQ(hex32(writes[k].value), hex32(want[k].value)) << "write " << k << " to " << hex32(want[k].address);
    }
}

TEST_F(UartTest, PutsSendsEveryByteUnchanged) {
    const std::string text = "a\nb\r\tc";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // uart0_puts takes a NUL-terminated string, and the range copied from `text` does not include
    // the NUL.
    bytes.push_back(0);
    board.write_bytes(line_buffer(), bytes);
    EXPECT_EQ(sent_by([&] { board.call("uart0_puts", {line_buffer()}); }), text) << "no carriage return added";
}

TEST_F(UartTest, PutintSendsDecimalWithASignOnlyWhenNegative) {
    // INT_MIN has no positive counterpart in 32 bits, so its digits come out right only if the
    // magnitude is handled as the unsigned value 2147483648.
    const std::pair<std::int32_t, const char *> cases[] = {
        {0, "0"}, {-7, "-7"}, {7, "7"}, {2147483647, "2147483647"}, {INT_MIN, "-2147483648"}, {-100, "-100"},
    };
    for (const auto &[value, want] : cases)
        EXPECT_EQ(sent_by([&] { board.call("uart0_putint", {static_cast<std::uint32_t>(value)}); }), want)
            << "uart0_putint(" << value << ")";
}

TEST_F(UartTest, PuthexSendsLowerCaseDigitsWithoutLeadingZeros) {
    const std::pair<std::uint32_t, const char *> cases[] = {
        {0x0c100000, "c100000"}, {0, "0"}, {0xffffffff, "ffffffff"}, {0xa, "a"}, {0x10, "10"},
    };
    for (const auto &[value, want] : cases)
        EXPECT_EQ(sent_by([&] { board.call("uart0_puthex", {value}); }), want)
            << "uart0_puthex(" << hex32(value) << ")";
}

struct LineCase {
    const char *line;
    std::uint32_t want;
};

TEST_F(UartTest, GetintSumsEveryByteAsADigit) {
    // After an optional minus, a byte enters as value x 10 + byte - 0x30, so 12 followed by a
    // carriage return becomes 120 - 35 = 85. 4294967297 is 2^32 + 1 and leaves 1. Negating
    // 0x80000000 gives the same bits again.
    const LineCase cases[] = {
        {"-12\n", static_cast<std::uint32_t>(-12)},
        {"12\r\n", 85},  // the carriage return enters as 0x0d - 0x30 = -35
        {"\n", 0},
        {"2147483647\n", 2147483647u},
        {"-2147483648\n", 0x80000000u},
        {"4294967297\n", 1},  // the sum wraps in 32 bits
        {"-\n", 0},
    };
    for (const auto &c : cases) {
        board.uart0().receive(c.line);
        EXPECT_EQ(hex32(board.call("uart0_getint")), hex32(c.want)) << "line \"" << c.line << "\"";
    }
}

TEST_F(UartTest, GethexTakesBothCasesAndEveryOtherByteAsADigit) {
    // The value is multiplied by 16 before the next byte is added. For 0x10 it goes 0, 72, 72 x 16
    // + 1 = 1153, then 1153 x 16 = 18448. For -1 it is -48 + 1 = -47, which is 0xffffffd1. In
    // 100000001 the leading 1 is shifted out of the 32 bits.
    const LineCase cases[] = {
        {"1F\n", 31},         {"1f\n", 31}, {"\n", 0}, {"ffffffff\n", 0xffffffff}, {"100000001\n", 1},  // wraps
        {"0x10\n", 18448},     // no prefix: 'x' enters as 0x78 - 0x30 = 72
        {"-1\n", 0xffffffd1},  // no sign: '-' enters as -3, then -3 x 16 + 1
    };
    for (const auto &c : cases) {
        board.uart0().receive(c.line);
        EXPECT_EQ(hex32(board.call("uart0_gethex")), hex32(c.want)) << "line \"" << c.line << "\"";
    }
}

TEST_F(UartTest, GetsStoresTheWholeLineWithoutItsEndAndAddsANul) {
    std::string line(1000, 'x');
    // A carriage return in mid-line must be stored like other bytes, as the line feed alone ends
    // the line.
    line[500] = '\r';
    fill_line_buffer(0xa5);
    board.uart0().receive(line + "\n");
    board.call("uart0_gets", {line_buffer()});
    EXPECT_EQ(board.read_string(line_buffer(), 1100), line) << "every byte, the carriage return too";
    // The 1000 characters and the NUL take offsets 0 to 1000, so offset 1001 is the first that
    // must still hold the filler.
    EXPECT_EQ(board.read8(line_buffer() + 1001), 0xa5) << "nothing written after the NUL";
}

TEST_F(UartTest, GetsNKeepsWhatFitsAndDropsTheRestOfTheLine) {
    struct Case {
        const char *line;
        std::uint32_t size;
        const char *want;
    };
    // The size includes the NUL: 4 bytes hold three characters, so abc fits exactly and abcd loses
    // its last letter, while 1 byte has room for the NUL alone.
    const Case cases[] = {
        {"abc\n", 4, "abc"}, {"abcd\n", 4, "abc"}, {"abcdefgh\n", 4, "abc"}, {"xyz\n", 1, ""}, {"\n", 4, ""},
    };
    std::string input;
    for (const auto &c : cases)
        input += c.line;
    // The lines are queued together, so a call that left the tail of an overlong line unread would
    // hand it to the next case.
    board.uart0().receive(input);
    // Starting 16 bytes in puts the byte before the buffer inside the painted area, where it can
    // be checked.
    const std::uint32_t buffer = line_buffer() + 16;
    for (const auto &c : cases) {
        fill_line_buffer(0xa5);
        board.call("uart0_gets_n", {buffer, c.size});
        EXPECT_EQ(board.read_string(buffer), c.want) << "line \"" << c.line << "\" into " << c.size << " bytes";
        EXPECT_EQ(board.read8(buffer + c.size), 0xa5) << "the byte after the " << c.size << "-byte buffer";
        EXPECT_EQ(board.read8(buffer - 1), 0xa5) << "the byte before the buffer";
    }
}

TEST_F(UartTest, Uart1InitPutsPc12AndPc13OnItsLineAndSetsItUpAsUart0s) {
    constexpr std::uint32_t PCONC = 0x01d20010, PUPC = 0x01d20018;
    constexpr std::uint32_t UART1 = 0x4000;  // UART1's registers, from UART0's
    board.device_write(PCONC, 0);
    board.device_write(PUPC, 0);
    board.call("uart1_init");
    EXPECT_NE(board.device_read(CLKCON) & (1u << 9), 0u) << "UART1's clock on";
    // With two bits a pin, PC12 and PC13 are bits 24 to 27 of PCONC; in PUPC, with one bit a pin,
    // they are bits 12 and 13, hence 0x3000.
    EXPECT_EQ(hex32(board.device_read(PCONC)), hex32(0xfu << 24)) << "PC12 TxD1, PC13 RxD1, the other pins kept";
    EXPECT_EQ(hex32(board.device_read(PUPC)), hex32(0x3000)) << "their pull-ups off";
    // SetUp has already run uart0_init, so UART0's own registers serve as the expected values.
    const std::uint32_t registers[] = {ULCON0, UCON0, UFCON0, UMCON0, UBRDIV0};
    for (std::uint32_t r : registers)
        EXPECT_EQ(hex32(board.device_read(r + UART1)), hex32(board.device_read(r))) << "at " << hex32(r + UART1);
}

TEST_F(UartTest, Uart1SendsOnItsOwnLineNotOnTheConsole) {
    board.call("uart1_init");
    std::string line1;
    board.set_uart_listener(1, [&](std::uint8_t byte) { line1 += static_cast<char>(byte); });
    const std::string text = "on line 1\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    board.write_bytes(line_buffer(), bytes);
    const std::size_t console_before = board.console().size();
    board.call("uart1_puts", {line_buffer()});
    board.call("uart1_putchar", {'!'});
    // The wait is for 11 bytes, ten of text and the exclamation mark. It also gives bytes still
    // being sent when uart1_putchar returns the time to come out.
    board.run_until([&] { return line1.size() == text.size() + 1; }, 10 * kMillisecond);
    EXPECT_EQ(line1, text + "!");
    EXPECT_EQ(board.console().size(), console_before) << "nothing on the console";
}

// The query answers at once, before and after a byte arrives; the getchar that follows takes it
// without waiting, and the query then answers no again.
TEST_F(UartTest, ByteReadySaysWithoutWaitingWhetherAReceivedByteIsThere) {
    board.call("uart1_init");
    for (unsigned n : {0u, 1u}) {
        const std::string uart = "uart" + std::to_string(n);
        const std::string ready = uart + "_byte_ready", getchar = uart + "_getchar";
        // The 1 ms limit keeps a call that waits for input from running on, which matters most
        // here, where nothing has been received.
        EXPECT_EQ(board.call(ready, {}, 1 * kMillisecond), 0u) << ready << " with nothing received";
        board.receive(UartBytes{n, std::string("z")});
        // The byte takes time to come in over the line, so the board runs on before the second
        // query.
        board.run_for(1 * kMillisecond);
        EXPECT_EQ(board.call(ready, {}, 1 * kMillisecond), 1u) << ready << " once 'z' arrived";
        EXPECT_EQ(board.call(getchar, {}, 1 * kMillisecond), static_cast<std::uint32_t>('z')) << getchar;
        EXPECT_EQ(board.call(ready, {}, 1 * kMillisecond), 0u) << ready << " once 'z' was read";
    }
}

// A 1000-byte line meets the 256-byte buffers of the converters: the first 255 bytes count, the
// rest of the line is dropped, and nothing beyond the buffer is written.
TEST_F(UartTest, ALongLineOverrunsNeitherConverter) {
    struct Case {
        const char *probe;
        std::string line;
        std::uint32_t want;
        const char *next_line;
        std::uint32_t next_want;
    };
    // The zeros put the one digit that counts at byte 255. If byte 256 counted too, the results
    // would be 79 and 0xaf, which is 175. If the rest of the line stayed unread, the second call
    // would start in it and not at 42 or 2a, which are both 42.
    const Case cases[] = {
        {"tb_uart_getint_guarded", std::string(254, '0') + "7" + std::string(745, '9') + "\n", 7, "42\n", 42},
        {"tb_uart_gethex_guarded", std::string(254, '0') + "a" + std::string(745, 'f') + "\n", 10, "2a\n", 42},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.line.size(), 1001u);
        board.uart0().receive(c.line + c.next_line);
        EXPECT_EQ(read_line(c.probe), c.want) << c.probe << ": only the first 255 bytes count";
        // The guard is read before the second call, so it speaks for the long line and not for the
        // short one after it.
        EXPECT_EQ(board.read32(board.symbol("tb_uart_guard_intact")), 1u)
            << c.probe << ": the caller's frame was written";
        EXPECT_EQ(read_line(c.probe), c.next_want) << c.probe << ": the next read starts at the next line";
    }
}

}  // namespace
}  // namespace tarvo::test
