// The fatal-error path, run in the emulated CPU: an exception or interrupt nobody claimed is
// reported on the console with the address it came from, and its code blinks for ever on the
// seven-segment display together with both LEDs.
#include "testbench.h"

#include <functional>
#include <optional>
#include <vector>

#include "devices/intc.h"
#include "devices/leds.h"
#include "devices/segs.h"
#include "monitor/monitor_layout.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t INTMSK = 0x01e0000c, PDATB = 0x01d2000c, SEGS = 0x02140000, UTRSTAT0 = 0x01d00010;
constexpr unsigned TIMER0 = 13, GLOBAL = 26;

std::string report(const std::string &handler, std::uint32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", address);
    return "\n\n*** ERROR FATAL: ejecutando " + handler + "\n*** DIRECCION: 0x" + hex;
}

// A board started up by sys_init, its banner sent, back in main's idle loop.
class FatalTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        start_up(board);
    }
    static void start_up(Board &b) {
        b.call("sys_init");
        b.run_for(5 * kMillisecond);
    }
    // Runs into the fatal path and returns what the console got from then on, a little later.
    static std::string fail(Board &b, const std::function<void()> &cause) {
        std::size_t before = b.console().size();
        cause();
        EXPECT_EQ(b.run_until([&] { return b.fatal_entered(); }, 1 * kSecond), Stop::Condition);
        b.run_until([&] { return b.device_read(UTRSTAT0) & 0x4; }, 20 * kMillisecond);
        return b.console().substr(before);
    }
};

TEST_F(FatalTest, AnUnclaimedTimerInterruptReportsTheInterruptedInstructionAndBlinksE) {
    board.set_timing(TimingMode::Fixed);  // the blink's phases in counter rounds of four cycles an instruction
    board.device_write(INTMSK, ~((1u << GLOBAL) | (1u << TIMER0)) & 0x07ffffff);
    std::string text =
        fail(board, [&] { board.scheduler().after(1 * kMillisecond, [&] { board.intc().pulse(TIMER0); }); });
    EXPECT_EQ(text, report("isr_TIMER0_dummy", board.symbol("main"))) << "main's idle loop was interrupted";
    EXPECT_EQ(board.segs().digit(), std::optional<unsigned>(0xe));

    // Sampled every millisecond: either the digit with both LEDs on, or all dark.
    struct Sample {
        std::optional<unsigned> digit;
        bool dark, left, right;
    };
    std::vector<Sample> samples;
    std::function<void()> sample = [&] {
        samples.push_back(
            {board.segs().digit(), board.segs().dark(), board.leds().lit(Leds::kLeft), board.leds().lit(Leds::kRight)});
        board.scheduler().after(1 * kMillisecond, sample);
    };
    board.bus().set_logging(true);
    board.scheduler().after(1 * kMillisecond, sample);
    board.run_for(300 * kMillisecond);
    unsigned on = 0, off = 0;
    for (const Sample &s : samples) {
        if (s.digit == 0xeu && s.left && s.right)
            ++on;
        else if (s.dark && !s.left && !s.right)
            ++off;
        else
            ADD_FAILURE() << "the display and the LEDs disagree";
    }
    EXPECT_GT(on, 50u);
    EXPECT_GT(off, 50u);

    // The writes alternate digit, LEDs on, dark, LEDs off; each phase 100000 counter rounds.
    std::vector<Access> writes;
    for (const Access &a : board.bus().log())
        if (a.write && (a.address == SEGS || a.address == PDATB))
            writes.push_back(a);
    ASSERT_GE(writes.size(), 8u);
    std::size_t first = 0;
    while (first < writes.size() && !(writes[first].address == SEGS && writes[first].value == 0x70))
        ++first;
    const std::pair<std::uint32_t, std::uint32_t> cycle[] = {
        {SEGS, 0x70}, {PDATB, 0x000}, {SEGS, 0xff}, {PDATB, 0x600}};
    for (std::size_t k = first; k < writes.size(); ++k) {
        const auto &[address, value] = cycle[(k - first) % 4];
        EXPECT_TRUE(writes[k].address == address && writes[k].value == value)
            << "write " << k << ": " << hex32(writes[k].address) << " = " << hex32(writes[k].value);
    }
    // At 64 MHz and 4 cycles an instruction, a round of the counting loop takes 4 to 8 instructions.
    const Time round_min = 4 * 4 * kSecond / 64000000, round_max = 8 * 4 * kSecond / 64000000;
    for (std::size_t k = first + 1; k + 2 < writes.size(); k += 2) {
        Time phase = writes[k + 2].time - writes[k].time;
        EXPECT_GE(phase, 100000 * round_min) << "phase from write " << k;
        EXPECT_LE(phase, 100000 * round_max) << "phase from write " << k;
    }
}

TEST_F(FatalTest, ProcessorExceptionsPassTheirAddressFromTheLinkRegister) {
    struct Case {
        Exception exception;
        const char *handler;
        std::uint32_t offset;  // of the address reported, from the instruction that caused it
        unsigned code;
    };
    const Case cases[] = {
        {Exception::Swi, "isr_SWI_dummy", 4, 0x0},
        {Exception::Undefined, "isr_UNDEF_dummy", 4, 0x1},
        {Exception::Irq, "isr_IRQ_dummy", 0, 0x2},
        {Exception::Fiq, "isr_FIQ_dummy", 0, 0x3},
        {Exception::PrefetchAbort, "isr_PABORT_dummy", 0, 0x4},
        {Exception::DataAbort, "isr_DABORT_dummy", 0, 0x5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handler);
        Board b;
        b.load_elf(firmware_path("testbench.elf"));
        b.boot();
        start_up(b);
        const std::uint32_t at = b.symbol("main");
        EXPECT_EQ(fail(b, [&] { b.raise(c.exception, at); }), report(c.handler, at + c.offset));
        EXPECT_EQ(b.segs().digit(), std::optional<unsigned>(c.code));
    }
}

TEST_F(FatalTest, ARealSwiAndUndefinedInstructionReportTheNextInstruction) {
    const std::pair<const char *, const char *> cases[] = {
        {"tb_swi", "isr_SWI_dummy"},
        {"tb_undefined", "isr_UNDEF_dummy"},
    };
    for (const auto &[probe, handler] : cases) {
        SCOPED_TRACE(probe);
        Board b;
        b.load_elf(firmware_path("testbench.elf"));
        b.boot();
        start_up(b);
        const std::uint32_t at = b.symbol(probe);
        std::string text = fail(b, [&] {
            b.cpu().set_r(14, MON_CALL_RETURN);
            b.cpu().set_pc(at);
        });
        EXPECT_EQ(text, report(handler, at + 4));
    }
}

}  // namespace
}  // namespace tarvo::test
