// The trace, one kind at a time, on small programs: the lines it writes for device accesses,
// interrupt requests, entries and returns, exceptions, unmodelled registers and firmware errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/address_map.h"
#include "core/trace.h"
#include "devices/intc.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t kCode = 0x0c100000, kHandler = 0x0c100100;
constexpr std::uint32_t kBranchToSelf = 0xeafffffe;

class TraceTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        expect_warnings();
        out_ = open_memstream(&text_, &size_);
    }
    void TearDown() override {
        std::fclose(out_);
        std::free(text_);
        TestbenchTest::TearDown();
    }
    void load(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t w : words)
            board.write32(at, w), at += 4;
    }
    // Runs the program at kCode in SVC mode with `choice` traced (kinds, and a filter) and returns
    // the lines this run wrote.
    std::vector<std::string> trace(const char *choice, Time span = 2 * kMillisecond) {
        TraceChoice parsed = Trace::parse(choice);
        board.start_trace(parsed.kinds, out_, parsed.filter);
        board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
        board.cpu().set_pc(kCode);
        std::fflush(out_);
        const std::size_t before = size_;
        board.run_for(span);
        std::fflush(out_);
        std::vector<std::string> lines;
        std::string all(text_ + before, size_ - before);
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            lines.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    // The lines without their time stamps.
    static std::vector<std::string> untimed(const std::vector<std::string> &lines) {
        std::vector<std::string> out;
        for (const auto &l : lines)
            out.push_back(l.substr(l.find(' ') + 1));
        return out;
    }

    std::FILE *out_ = nullptr;
    char *text_ = nullptr;
    std::size_t size_ = 0;
};

TEST_F(TraceTest, IoNamesEachAccessWithItsInstructionRegisterValueAndSize) {
    // ldr r0, =INTMSK; mov r1, #0x1000; str r1, [r0]; ldr r2, [r0, #-8]; strb r1, [r0]; b .
    load(kCode, {0xe59f0014, 0xe3a01a01, 0xe5801000, 0xe5102008, 0xe5c01000, kBranchToSelf, 0, map::INTMSK});
    auto lines = untimed(trace("io"));
    const std::vector<std::string> want = {
        "io    pc=0x0c100008 W INTMSK 0x01e0000c = 0x00001000 (4)",
        "io    pc=0x0c10000c R INTPND 0x01e00004 = 0x00000000 (4)",
        "io    pc=0x0c100010 W INTMSK 0x01e0000c = 0x00 (1)",
    };
    EXPECT_EQ(lines, want);
}

// The filter keeps the io lines of the devices, registers and addresses it names, in the
// window of board time it gives.
TEST_F(TraceTest, AFilterKeepsWhatItNamesInItsWindow) {
    // ldr r0, =INTMSK; mov r1, #0x1000; str r1, [r0]; ldr r2, [r0, #-8]; strb r1, [r0]; b .
    load(kCode, {0xe59f0014, 0xe3a01a01, 0xe5801000, 0xe5102008, 0xe5c01000, kBranchToSelf, 0, map::INTMSK});
    struct Case {
        const char *choice;
        std::size_t lines;  // of the three accesses, each run 2 ms after the one before
    } cases[] = {
        {"io@1ms..", 0},                  // the run from 0 to 2 ms: the accesses come at its start
        {"io@2ms..3ms", 3},               // the run from 2 ms
        {"io=INTPND", 1},                 // a register
        {"io=intmsk,uart0", 2},           // a register in any case, and a device it does not touch
        {"io=interrupt", 3},              // a word of the device's name
        {"io=0x01e0000c", 2},             // an address: its word
        {"io=0x01e00000-0x01e00007", 1},  // a range
        {"io=uart0,timers", 0},
        {"io=uart0,irq", 0},  // irq is a kind again, not a device
    };
    for (const auto &c : cases)
        EXPECT_EQ(trace(c.choice).size(), c.lines) << c.choice;
}

TEST_F(TraceTest, IrqShowsTheRequestTheEntryAndTheReturn) {
    // The handler: ldr r0, =I_ISPC; mov r1, #0x2000 (TIMER0); str r1, [r0]; subs pc, lr, #4
    load(kHandler, {0xe59f0008, 0xe3a01a02, 0xe5801000, 0xe25ef004, map::I_ISPC});
    board.write32(0x0c7fff18, kHandler);  // pISR_IRQ
    // msr cpsr_c, #0x53 (IRQ on); b .
    load(kCode, {0xe321f053, kBranchToSelf});
    board.device_write(map::INTMSK, ~mask_of(IrqSource::Timer0) & kAllIrqSources);
    board.device_write(map::INTCON, 0x5);  // IRQ on, non-vectored
    board.scheduler().after(1 * kMillisecond, [&] { board.intc().pulse(IrqSource::Timer0); });
    auto lines = untimed(trace("irq"));
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);

    EXPECT_EQ(lines[0], "irq   pc=0x0c100004 request TIMER0 (pulse)");
    EXPECT_EQ(lines[1], "irq   pc=0x0c100004 enter IRQ at 0x0c100004, to 0x00000018");
    EXPECT_EQ(lines[2], "irq   pc=0x0c100004 return from IRQ to 0x0c100004");
}

TEST_F(TraceTest, ExcShowsTheExceptionEntered) {
    load(kCode, {0xe1a00000, 0xef000012});  // nop; swi 0x12
    auto lines = untimed(trace("exc", 10 * kMicrosecond));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "exc   pc=0x0c100004 exception software interrupt at 0x0c100004, to 0x00000008");
}

TEST_F(TraceTest, ADataAbortsLineNamesTheDataAddress) {
    // mov r1, #0x30000000; ldr r0, [r1, #8]: nothing there, and SYSCFG lets it abort.
    load(kCode, {0xe3a01203, 0xe5910008});
    auto lines = untimed(trace("exc", 10 * kMicrosecond));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "exc   pc=0x0c100004 exception data abort at 0x0c100004, to 0x00000010, data address 0x30000008");
}

TEST_F(TraceTest, UnimpAndGuestShowWhatTheBoardDoesNotModelAndTheFirmwaresErrors) {
    // ldr r0, =0x01e00028 (no register there); ldr r1, [r0]; mov r2, #0; str r1, [r2] (ROM);
    // ldr r3, =0x02000000 (bank 1, nothing there); ldr r1, [r3]; b .
    load(kCode, {0xe59f0014, 0xe5901000, 0xe3a02000, 0xe5821000, 0xe59f3008, 0xe5931000, kBranchToSelf, 0x01e00028,
                 0x02000000});
    auto lines = untimed(trace("unimp,guest"));
    auto has = [&](const std::string &want) {
        for (const auto &l : lines)
            if (l.find(want) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("unimp pc=0x0c100004 read 4 at 0x01e00028: interrupt controller has no register there"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("guest") && has("write to ROM at 0x00000000")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("guest pc=0x0c100014 read 4 at 0x02000000: nothing answers there"))
        << ::testing::PrintToString(lines);
}

// The line that would pass the limit gives way to one that says the trace stops; the board
// goes on, untraced.
TEST(TraceLimit, TheTraceEndsAtItsLimitWithALineThatSaysSo) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    Trace trace;
    const std::string line = "0.000001000 io    pc=0x0c100000 W LEDS\n";
    const std::size_t limit = 2 * line.size() + 10;  // two lines and part of a third
    trace.start(static_cast<unsigned>(TraceKind::Io), out, limit);
    for (int k = 0; k < 5; ++k)
        trace.line(TraceKind::Io, kMicrosecond, kCode, "W LEDS");
    EXPECT_FALSE(trace.on(TraceKind::Io)) << "the trace stopped";
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), line + line + "0.000001000 trace stops here: it reached its limit of " +
                                           std::to_string(limit) + " bytes\n");
    std::free(text);
    EXPECT_EQ(kTraceLimit, 1ull << 30) << "the limit the help text names";
}

TEST(TraceKinds, AreReadFromACommaListAndABadOneIsNamed) {
    EXPECT_EQ(Trace::parse_kinds("io,irq"), 3u);
    EXPECT_EQ(Trace::parse_kinds("all"), 0x1fu);
    TraceChoice choice = Trace::parse("io=uart0,timers,irq@2s..3.5s");
    EXPECT_EQ(choice.kinds, 3u);
    EXPECT_EQ(choice.filter.io_names, (std::vector<std::string>{"uart0", "timers"}));
    EXPECT_EQ(choice.filter.from, 2 * kSecond);
    EXPECT_EQ(choice.filter.until, 3500 * kMillisecond);
    struct Bad {
        const char *choice, *why;
    } bad[] = {
        {"io,disk", "`disk`"},
        {"irq=uart0", "only io takes devices"},
        {"io=0x10-0x4", "not an address or an address range"},
        {"io@3s..2s", "ends before it begins"},
        {"io@2s", "not a window of board time"},
        {"io@x..", "`x` is not a board time"},
    };
    for (const auto &b : bad) {
        try {
            Trace::parse(b.choice);
            ADD_FAILURE() << "accepted `" << b.choice << "`";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(b.why), std::string::npos) << b.choice << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tarvo::test
