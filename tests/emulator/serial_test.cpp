// The UART's interrupts as firmware sees them: the echo image's receive handler is entered at
// the character times the line's rate gives, at the FIFO's trigger level or after its
// time-out, and every byte comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "core/address_map.h"
#include "devices/uart.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

// From the event to the handler's first instruction: the block the CPU is in, the exception
// entry and the monitor's jump through the handler slot, a dozen instructions.
constexpr Time kLatency = 10 * kMicrosecond;

class SerialEchoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The latency bound is a few instructions of four cycles.
        board.set_timing(TimingMode::Fixed);
        board.load_elf(firmware_path("serial_echo.elf"));
        board.boot();
        board.run_for(100 * kMicrosecond);  // the handler installed, the line open
        character = board.uart0().character_time();
    }
    // The board times, from now, at which the receive handler is entered while `bytes` come in.
    std::vector<Time> handler_entries(const std::string &bytes, std::size_t count) {
        std::vector<Time> entries;
        const std::uint32_t handler = board.symbol("serial_echo_isr");
        Time sent = board.now();
        board.receive(UartBytes{0, std::string(bytes)});
        while (entries.size() < count && board.run_to(handler, 20 * character) == Stop::Breakpoint) {
            entries.push_back(board.now() - sent);
            board.run_to(handler + 4, character);  // on into the handler
        }
        return entries;
    }
    void expect_near(const std::vector<Time> &entries, const std::vector<unsigned> &characters) {
        ASSERT_EQ(entries.size(), characters.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            Time want = characters[k] * character;
            EXPECT_GE(entries[k], want) << "entry " << k << ": " << to_ms(entries[k]) << " ms, want " << characters[k]
                                        << " character times (" << to_ms(want) << " ms)";
            EXPECT_LT(entries[k], want + kLatency) << "entry " << k << ": " << to_ms(entries[k]) << " ms, want "
                                                   << characters[k] << " character times (" << to_ms(want) << " ms)";
        }
    }

    Board board;
    Time character = 0;
};

TEST_F(SerialEchoTest, TheHandlerIsEnteredAtTheTriggerLevelsCharacterTime) {
    expect_near(handler_entries("abcd", 1), {4});
}

TEST_F(SerialEchoTest, BelowTheTriggerTheTimeOutEntersItThreeCharacterTimesLater) {
    expect_near(handler_entries("abcdefghi", 3), {4, 8, 12});
}

TEST_F(SerialEchoTest, EveryByteComesBackAtTheLineRate) {
    const std::string text = "The quick brown fox jumps over the lazy dog.\n";
    board.receive(UartBytes{0, std::string(text)});
    board.run_for((text.size() + 8) * character);
    EXPECT_EQ(board.console(), text);
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front();
}

// A debugger watching the data registers stops before each access and resumes past it: the FIFO
// is popped once per byte and the transmitter written once, so the echo is the same.
TEST_F(SerialEchoTest, WatchpointsOnTheDataRegistersLeaveTheEchoAsItIs) {
    struct Case {
        const char *what;
        WatchKind kind;
        std::uint32_t address;
    } cases[] = {
        {"rwatch URXH0", WatchKind::Read, map::URXH0},
        {"watch UTXH0", WatchKind::Write, map::UTXH0},
        {"awatch URXH0", WatchKind::Access, map::URXH0},
    };
    const std::string text = "abc\n";
    for (const auto &c : cases) {
        SetUp();
        ASSERT_TRUE(board.add_watchpoint(c.kind, c.address, 1)) << c.what;
        std::string before = board.console();
        board.receive(UartBytes{0, std::string(text)});
        const Time end = board.now() + (text.size() + 8) * character;
        unsigned stops = 0;
        while (board.run_for(end - board.now()) == Stop::Watchpoint) {
            ASSERT_EQ(board.watch_hit()->address, c.address) << c.what;
            ++stops;
        }
        EXPECT_EQ(stops, text.size()) << c.what << ": one stop per byte";
        EXPECT_EQ(board.console().substr(before.size()), text) << c.what;
        board.remove_watchpoint(c.kind, c.address, 1);
    }
}

}  // namespace
}  // namespace tarvo::test
