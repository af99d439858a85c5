// The GDB remote stub: its packets against the test bench board, the packet framing on a
// socket pair, and whole debug sessions of `gdb-multiarch` against `tarvo-emu --gdb`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "formats/png.h"
#include "gdb/gdb_connection.h"
#include "gdb/gdb_monitor.h"
#include "gdb/gdb_stub.h"
#include "testbench.h"

// Exercises the debugger support at three levels: packets handed as strings to GdbStub::handle,
// raw bytes sent through a socket pair into a GdbConnection, and real gdb-multiarch processes
// talking over loopback to an emulator child process. The first level shares the process with the
// board, so replies are compared with its registers and memory. The last sees printed output and
// exit statuses: a test picks a port, starts the child, runs the debugger to its end and then
// waits for the child. The environ declared here is what posix_spawn passes on to that child.
extern char **environ;

namespace tarvo::test {
namespace {

// A register or word as the protocol writes it: little-endian hex.
std::string le_hex(std::uint32_t v) {
    // Shifts bind tighter than the mask, so v >> 8 & 0xff is the second byte: 0x12345678 becomes
    // 78563412. The top byte needs no mask, as eight bits are left after the shift.
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xff, v >> 8 & 0xff, v >> 16 & 0xff, v >> 24);
    return text;
}

// Addresses, lengths and register numbers go into packets as plain numbers, most significant digit
// first and without padding or 0x, unlike the register values le_hex writes: 0x0c200000 becomes
// c200000.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// ---- The packets, on the test bench board stopped at main -------------------------------------

class GdbStubTest : public TestbenchTest {
protected:
    // A packet such as k has no reply at all, which handle gives as nullopt. The text put in for
    // it keeps that case apart from an empty reply, the protocol's answer to a packet that is not
    // supported.
    std::string reply(std::string_view packet) { return stub.handle(packet).value_or("(no reply)"); }
    // Sets up a call of `function` that returns to main, the way the debugger does it.
    void prepare_call(const char *function, std::uint32_t argument) {
        // Register 0 takes the argument, e (14) the return address and f (15) the entry point. A
        // failed ASSERT leaves this helper but not the test that called it, so the test would run
        // on with a half-prepared call.
        ASSERT_EQ(reply("P0=" + le_hex(argument)), "OK");
        ASSERT_EQ(reply("Pe=" + le_hex(board.symbol("main"))), "OK");
        ASSERT_EQ(reply("Pf=" + le_hex(board.symbol(function))), "OK");
    }

    // The stub's callback reads this member through the captured this, so a test can raise it
    // after the stub is built and the next question sees the new value.
    bool interrupt = false;
    GdbStub stub{board, board.history, kNever, [this] { return interrupt; }};
};

TEST_F(GdbStubTest, ASessionsBreakpointsAndWatchpointsGoWithIt) {
    {
        // The inner scope ends the session without a D, z0 or z2 packet, so what it set on the
        // board has to be taken off by the stub's destructor.
        GdbStub session(board, board.history, kNever, [] { return false; });
        ASSERT_EQ(session.handle("Z0," + hex(board.symbol("tb_count_to")) + ",4"), "OK");
        ASSERT_EQ(session.handle("Z2," + hex(board.symbol("tb_trace_len")) + ",4"), "OK");
    }  // the client went away without removing them
    // These calls run on the board directly, with no stub in between. A breakpoint left at the
    // function's entry would stop the first before it returned 3, and the second writes
    // tb_trace_len, the watched word.
    EXPECT_EQ(board.call("tb_count_to", {3}), 3u) << "the breakpoint stopped the call";
    EXPECT_NO_THROW(board.call("tb_handler_a")) << "the watchpoint stopped the call";
}

TEST_F(GdbStubTest, ReadsAndWritesRegistersInTheTargetDescriptionsOrder) {
    std::string all = reply("g");
    ASSERT_EQ(all.size(), 17u * 8) << "r0-r15 and cpsr, 8 hex digits each";
    EXPECT_EQ(all.substr(15 * 8, 8), le_hex(board.symbol("main"))) << "pc";
    // The lowest byte comes first, so the two digits at offset 128 hold the mode and mask bits:
    // 0xd3 is mode 0x13 with 0xc0, the two interrupt masks.
    EXPECT_EQ(all.substr(16 * 8, 2), "d3") << "cpsr: SVC, IRQ and FIQ masked";

    EXPECT_EQ(reply("P3=78563412"), "OK");
    EXPECT_EQ(board.cpu().r(3), 0x12345678u);
    EXPECT_EQ(reply("p3"), "78563412");
    EXPECT_EQ(reply("p40"), "E01") << "there is no register 64";

    // A new mode in cpsr switches the bank the stack pointer is read from and written to.
    const std::uint32_t svc_sp = board.cpu().r(13);
    // Register numbers are hex, so 10 is register 16, cpsr, after the sixteen of r0 to r15. The
    // value's first byte, d2, is mode 0x12 with both interrupts masked.
    EXPECT_EQ(reply("P10=d2000000"), "OK");
    EXPECT_EQ(psr::mode_of(board.cpu().cpsr()), psr::kIrq) << "IRQ mode";
    EXPECT_EQ(reply("pd"), le_hex(board.cpu().banked_sp(psr::kIrq)));
    // Shows that the two banks hold different stack pointers here. Were they equal, the check
    // above would pass even if the bank had not been switched.
    EXPECT_NE(board.cpu().r(13), svc_sp);

    // G writes cpsr before the others, so r13 lands in the packet's own mode (SVC again).
    std::string svc = reply("g");
    // In the packet r13 sits at digit 104 and cpsr at 128, so the mode comes after the stack
    // pointer it decides on. Written in packet order, r13 would land in the IRQ bank, still
    // current at this point, and the SVC one would keep its old value.
    svc.replace(13 * 8, 8, le_hex(0x0c7ff000));
    svc.replace(16 * 8, 8, le_hex(psr::kSvc | psr::kMasks));
    EXPECT_EQ(reply("G" + svc), "OK");
    EXPECT_EQ(psr::mode_of(board.cpu().cpsr()), psr::kSvc);
    EXPECT_EQ(board.cpu().r(13), 0x0c7ff000u);
    EXPECT_EQ(reply("G1234"), "E01") << "a short register block";
}

TEST_F(GdbStubTest, ReadsAndWritesMemoryAndAnswersE01WhereThereIsNone) {
    const std::uint32_t trace = board.symbol("tb_trace");
    // The rows run in order on the same memory. The second and third read what the first wrote,
    // and the fifth finds 7d 61 62 from the X packet followed by 04, the first row's last byte.
    // Among the refusals, two bytes are sent for a length of four, a range runs past the top of
    // the address space, and an address holds a g.
    struct {
        std::string packet, want;
    } cases[] = {
        {"M" + hex(trace) + ",4:01020304", "OK"},
        {"m" + hex(trace) + ",4", "01020304"},
        {"m" + hex(trace + 1) + ",2", "0203"},
        // X data is binary: `}` escapes the next byte (0x5d ^ 0x20 = 0x7d).
        {"X" + hex(trace) + ",3:}]ab", "OK"},
        {"m" + hex(trace) + ",4", "7d616204"},
        {"X" + hex(trace) + ",0:", "OK"},
        {"M" + hex(trace) + ",4:0102", "E01"},
        {"m" + hex(board.symbol("main")) + ",4", le_hex(board.read32(board.symbol("main")))},
        {"m20000000,4", "E01"},
        {"M20000000,1:00", "E01"},
        {"mfffffffe,4", "E01"},
        {"m0c1g,4", "E01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reply(c.packet), c.want) << c.packet;
}

TEST_F(GdbStubTest, ReachesDeviceRegistersThroughTheBusInAlignedAccesses) {
    const std::uint32_t INTMSK = 0x01e0000c;
    expect_warnings();  // the write unmasks sources that nothing on the board raises
    EXPECT_EQ(reply("M" + hex(INTMSK) + ",4:00000003"), "OK");
    // The packet's digits are bytes in address order, 00 00 00 03, so the little-endian register
    // holds 0x03000000 and not 3.
    EXPECT_EQ(board.device_read(INTMSK), 0x03000000u);

    // Logging starts after the write and the read above, so the log holds nothing but the accesses
    // made for the two m packets that follow.
    board.bus().set_logging(true);
    EXPECT_EQ(reply("m" + hex(INTMSK) + ",4"), "00000003");
    EXPECT_EQ(reply("m" + hex(INTMSK + 1) + ",3"), "000003");
    std::vector<std::pair<std::uint32_t, unsigned>> accesses;
    for (const auto &a : board.bus().log())
        accesses.emplace_back(a.address, a.size);
    // Three bytes from INTMSK + 1 cannot begin with a halfword, which needs an even address. A
    // byte at + 1 leads to + 2, where the remaining two bytes fit one aligned halfword.
    std::vector<std::pair<std::uint32_t, unsigned>> want = {{INTMSK, 4}, {INTMSK + 1, 1}, {INTMSK + 2, 2}};
    EXPECT_EQ(accesses, want) << "a word; then a byte and a halfword";
}

TEST_F(GdbStubTest, DescribesTheArmCoreRegistersInPacketOrder) {
    const std::string supported = reply("qSupported:multiprocess+;swbreak+");
    for (const char *feature : {"qXfer:features:read+", "swbreak+", "hwbreak+", "QStartNoAckMode+"})
        EXPECT_NE(supported.find(feature), std::string::npos) << feature << " in " << supported;
    std::string xml;
    // The description is fetched in pieces of at most 0x40 characters, with the length gathered so
    // far as the next offset. A piece that starts with m says more follows and one with l is the
    // last; the empty chunk at the start lets the loop in.
    for (std::string chunk; chunk.empty() || chunk[0] == 'm';) {
        chunk = reply("qXfer:features:read:target.xml:" + hex(static_cast<std::uint32_t>(xml.size())) + ",40");
        // An empty reply would satisfy the loop's condition again and ask for the same offset
        // without end, so it has to fail the test here.
        ASSERT_FALSE(chunk.empty());
        ASSERT_TRUE(chunk[0] == 'm' || chunk[0] == 'l') << chunk;
        xml += chunk.substr(1);
    }
    EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.arm.core\">"), std::string::npos) << xml;
    std::size_t at = 0;
    for (const char *name :
         {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc", "cpsr"}) {
        // The search goes on from the previous find, so a register out of order is reported as
        // missing. The closing quote in the pattern keeps r1 from matching r10.
        std::size_t found = xml.find("name=\"" + std::string(name) + "\"", at);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order";
        at = found;
    }
    EXPECT_EQ(reply("qXfer:features:read:other.xml:0,40"), "E00");
}

TEST_F(GdbStubTest, ContinueStopsAtABreakpointAndStepRunsOneInstruction) {
    const std::uint32_t main = board.symbol("main"), count_to = board.symbol("tb_count_to");
    prepare_call("tb_count_to", 3);
    const std::uint32_t sp = board.cpu().r(13);
    // The reply carries registers 13, 14 and 15 by their hex numbers. One ARM instruction from the
    // entry has run, so pc is four bytes on, while sp and lr are expected to be as they were
    // before the step.
    EXPECT_EQ(reply("s"), "T05"
                          "0d:" +
                              le_hex(sp) + ";0e:" + le_hex(main) + ";0f:" + le_hex(count_to + 4) + ";");
    EXPECT_EQ(reply("?").substr(0, 3), "T05");

    // prepare_call made main the return address, so this breakpoint is hit when tb_count_to
    // returns and r0 then holds its result.
    EXPECT_EQ(reply("Z0," + hex(main) + ",4"), "OK");
    std::string stop = reply("c");
    EXPECT_EQ(stop.substr(0, 3), "T05") << stop;
    EXPECT_NE(stop.find("0f:" + le_hex(main) + ";"), std::string::npos) << stop;
    EXPECT_NE(stop.find("swbreak:;"), std::string::npos) << "the stop names its reason: " << stop;
    EXPECT_EQ(board.cpu().r(0), 3u) << "tb_count_to(3) returned";

    // An interrupt that came before the target resumed stops it at once.
    EXPECT_EQ(reply("z0," + hex(main) + ",4"), "OK");
    prepare_call("tb_count_to", 3);
    interrupt = true;
    // T02 reports signal 2, SIGINT, where a breakpoint or a step reports T05, SIGTRAP. With pc
    // still at the function's entry, the target has not moved on.
    EXPECT_EQ(reply("c").substr(0, 3), "T02");
    EXPECT_EQ(board.cpu().pc(), board.symbol("tb_count_to"));
}

// The patch is two instructions in memory order: 5500a0e3 is 0xe3a00055 and 1eff2fe1 is
// 0xe12fff1e. The call made before it matters, since without it there would be no translation of
// the old code to go stale and the test would prove little.
TEST_F(GdbStubTest, CodeWrittenThroughMemoryPacketsIsWhatRuns) {
    const std::uint32_t count_to = board.symbol("tb_count_to");
    ASSERT_EQ(board.call(count_to, {3}), 3u) << "the original code, now translated by the CPU engine";
    // mov r0, #0x55; bx lr
    EXPECT_EQ(reply("M" + hex(count_to) + ",8:5500a0e31eff2fe1"), "OK");
    prepare_call("tb_count_to", 3);
    EXPECT_EQ(reply("Z0," + hex(board.symbol("main")) + ",4"), "OK");
    EXPECT_EQ(reply("c").substr(0, 3), "T05");
    EXPECT_EQ(board.cpu().r(0), 0x55u) << "the patched function ran, not a stale translation";
}

TEST_F(GdbStubTest, ContinueReportsTheFirmwareStoppingAndTheEndOfTheRun) {
    struct {
        const char *name;
        std::uint32_t pc;
        std::string want;
    } cases[] = {
        {"fatal-error path", board.symbol("fatalerror"), "T06"},
        {"monitor parked on an undefined instruction", board.symbol("tb_undefined"), "T06"},
        {"idle loop until the end of the run", board.symbol("main"), "W00"},
    };
    // The run's end falls on an instruction boundary with four cycles an instruction.
    board.set_timing(TimingMode::Fixed);
    for (const auto &c : cases) {
        // A case can leave the board parked in a dead end, so the next one boots afresh. The end
        // of the run is taken from the clock after that boot, which gives each case its full 200
        // ms.
        board.boot();
        const Time end = board.now() + 200 * kMillisecond;
        GdbStub ending_stub(board, board.history, end, [] { return false; });
        // An address after c sets pc before the target resumes, so the case starts straight in the
        // named function. T06 is the stop for signal 6, SIGABRT, and W00 says the program exited
        // with status 0.
        std::string stop = ending_stub.handle("c" + hex(c.pc)).value_or("");
        EXPECT_EQ(stop.substr(0, 3), c.want) << c.name << ": " << stop;
        // Reaching the end of the run ends the session as well, while a T06 stop leaves it open so
        // that the debugger can still look at the board.
        EXPECT_EQ(ending_stub.ending().has_value(), c.want == "W00") << c.name;
        if (c.want == "W00") {
            EXPECT_EQ(board.now(), end) << c.name;
        }
    }
}

TEST_F(GdbStubTest, DetachAndKillEndTheSession) {
    // The protocol defines no reply to k, hence the nullopt, whereas vKill is acknowledged with
    // OK. Both end the session in the same way.
    struct {
        std::string packet;
        std::optional<std::string> reply;
        GdbEnding ending;
    } cases[] = {
        {"D", "OK", GdbEnding::Detached},
        {"k", std::nullopt, GdbEnding::Killed},
        {"vKill;1", "OK", GdbEnding::Killed},
    };
    for (const auto &c : cases) {
        // The ending belongs to the stub, so each row gets a session of its own; with a shared
        // one, the first row's ending would still be set in the next.
        GdbStub session(board, board.history, kNever, [] { return false; });
        EXPECT_EQ(session.handle("qAttached"), "0") << "the stub started the target: quitting kills it";
        EXPECT_EQ(session.handle(c.packet), c.reply) << c.packet;
        EXPECT_EQ(session.ending(), c.ending) << c.packet;
    }
}

// Interrupts on the `after`th question and every one after it.
std::function<bool()> interrupt_after(int after) {
    // The count lives in the lambda, which is why it is mutable, and starts from 0 for each
    // function made. With after = 3 the first two questions are answered false, the third and the
    // later ones true.
    return [calls = 0, after]() mutable { return ++calls >= after; };
}

TEST_F(GdbStubTest, WatchpointsStopAtTheAccessingInstructionAndNameTheKindAndAddress) {
    const std::uint32_t trace = board.symbol("tb_trace"), len = board.symbol("tb_trace_len");
    // Z2 watches writes and Z3 reads. The handler reads the length and writes the trace byte, in
    // both cases the kind of access its watch leaves out, so the stop below comes from the store
    // to the length.
    ASSERT_EQ(reply("Z2," + hex(len) + ",4"), "OK");
    ASSERT_EQ(reply("Z3," + hex(trace) + ",1"), "OK");
    prepare_call("tb_handler_a", 0);  // trace('a'): reads tb_trace_len, writes tb_trace[0] and it
    // The first access to either range: the read of the length, before it completes.
    std::string stop = reply("c");
    EXPECT_EQ(stop.substr(0, 3), "T05") << stop;
    // The text rwatch: contains watch:, so the search in the next check would also accept a read
    // watchpoint's report. This check rules that out.
    EXPECT_EQ(stop.find("rwatch"), std::string::npos) << "the length is watched for writes only: " << stop;
    EXPECT_NE(stop.find("watch:" + hex(len) + ";"), std::string::npos) << stop;
    const std::uint32_t at = board.cpu().pc();
    EXPECT_EQ(board.read32(len), 0u) << "stopped before the store took effect";
    // A step completes the store and reports it; the value is then in memory.
    std::string step = reply("s");
    EXPECT_EQ(board.cpu().pc(), at + 4);
    EXPECT_EQ(board.read32(len), 1u);
    EXPECT_NE(step.find("watch:" + hex(len) + ";"), std::string::npos) << step;

    EXPECT_EQ(reply("z2," + hex(len) + ",4"), "OK");
    EXPECT_EQ(reply("z2," + hex(len) + ",4"), "E01") << "removed already";
    EXPECT_EQ(reply("Z4," + hex(trace) + ",0"), "E01") << "an empty range";
}

TEST_F(GdbStubTest, AWatchpointStopResumedInPlaceGoesOnPastTheInstruction) {
    const std::uint32_t len = board.symbol("tb_trace_len");
    // The firmware loads the whole word at tb_trace_len, so the watch has to match by overlap and
    // not by equal address. The stop then names the watched address, two bytes into the word, and
    // not the address of the load.
    ASSERT_EQ(reply("Z4," + hex(len + 2) + ",1"), "OK") << "a byte inside the word the firmware reads";
    prepare_call("tb_handler_a", 0);
    std::string first = reply("c");
    EXPECT_NE(first.find("awatch:" + hex(len + 2) + ";"), std::string::npos) << first;
    const std::uint32_t at = board.cpu().pc();
    // The instruction stopped at has not completed yet, so resuming has to let it through once
    // with the watch still set. Without that, the same load would stop the target on every
    // continue.
    std::string second = reply("c");
    EXPECT_NE(second.find("awatch:"), std::string::npos) << second;
    EXPECT_NE(board.cpu().pc(), at) << "the next access, not the same one again";
}

TEST_F(GdbStubTest, VContStepsAndRangeStepsAndTheInterruptStopsThem) {
    const std::uint32_t main = board.symbol("main");
    EXPECT_EQ(reply("vCont?"), "vCont;c;C;s;S;r");
    prepare_call("tb_count_to", 2);
    const std::uint32_t count_to = board.symbol("tb_count_to");
    // In vCont the first action that fits a thread is the one that counts. The step names thread 1
    // and the c after it is for other threads, so with a single thread the packet is one step.
    EXPECT_NE(reply("vCont;s:1;c").find("0f:" + le_hex(count_to + 4) + ";"), std::string::npos);
    // A range that holds the whole function: the step ends where it returns to.
    EXPECT_EQ(reply("vCont;r" + hex(count_to) + "," + hex(count_to + 0x100) + ":1").substr(0, 3), "T05");
    // A range step goes on while pc is within the start and the end, the end itself excluded. The
    // return to main is the first instruction outside it, which relies on main not lying in the
    // 0x100 bytes after the function's start.
    EXPECT_EQ(board.cpu().pc(), main);
    EXPECT_EQ(board.cpu().r(0), 2u);
    EXPECT_EQ(reply("vCont;r" + hex(main) + "," + hex(main) + ":1"), "E01") << "an empty range";
    EXPECT_EQ(reply("vCont;x"), "E01");

    // main's idle loop never leaves its range: only the interrupt ends the step.
    GdbStub interrupted(board, board.history, kNever, interrupt_after(3));
    EXPECT_EQ(interrupted.handle("vCont;r" + hex(main) + "," + hex(main + 4)).value_or("").substr(0, 3), "T02");
    EXPECT_EQ(board.cpu().pc(), main);
}

TEST_F(GdbStubTest, BankedRegistersAreReadAndWrittenByNumberInTheirOwnMode) {
    // The counting below needs the whole description, so it is asked for in one piece of up to
    // 0xfff characters.
    std::string xml = reply("qXfer:features:read:target.xml:0,fff");
    EXPECT_NE(xml.find("<feature name=\"tarvo.arm.banked\">"), std::string::npos) << xml;
    // Finds a register's number as its position among the reg elements, counted from 0, so the
    // test holds no numbers of its own. With the name absent, the search gives npos and the count
    // runs over all the elements, one past the last register.
    auto number = [&](const char *name) {
        std::size_t at = xml.find("<reg name=\"" + std::string(name) + "\"");
        std::size_t n = 0;
        for (std::size_t k = xml.find("<reg "); k < at; k = xml.find("<reg ", k + 1))
            ++n;
        return hex(static_cast<std::uint32_t>(n));
    };
    EXPECT_EQ(reply("P" + number("sp_irq") + "=" + le_hex(0x0c7ff000)), "OK");
    EXPECT_EQ(board.cpu().banked_sp(psr::kIrq), 0x0c7ff000u);
    EXPECT_EQ(psr::mode_of(board.cpu().cpsr()), psr::kSvc) << "still in SVC mode";
    EXPECT_EQ(reply("p" + number("lr_svc")), le_hex(board.cpu().r(14)));
    // Written while the board is in SVC mode, and read back at the end through the plain spsr,
    // which stands for the current mode's register, once cpsr names IRQ mode.
    EXPECT_EQ(reply("P" + number("spsr_irq") + "=" + le_hex(0x600000d3)), "OK");
    EXPECT_EQ(reply("P10=d0000000"), "OK") << "user mode";
    EXPECT_EQ(reply("p" + number("spsr")), "00000000") << "user mode has no spsr";
    // Reading spsr in user mode gives zeros, but writing it is refused, even with the zeros just
    // read. The code is E02, for a value that can be parsed but not stored.
    EXPECT_EQ(reply("P" + number("spsr") + "=00000000"), "E02");
    EXPECT_EQ(reply("P10=d2000000"), "OK");
    EXPECT_EQ(reply("p" + number("spsr")), le_hex(0x600000d3)) << "the IRQ mode's own";
}

// The faults found by hand-made clients and fuzzing, each a packet or a few.
TEST_F(GdbStubTest, BadRegisterWritesAreRefusedInEveryMode) {
    for (const char *mode : {"d3000000", "d0000000"}) {  // from SVC, and from user mode
        ASSERT_EQ(reply(std::string("P10=") + mode), "OK");
        const std::uint32_t cpsr = board.cpu().cpsr();
        std::string all = reply("g");
        // The rest of this block is what the stub has just sent, so the mode bits of 0xd5, 0x15,
        // which name no mode of this CPU, are the sole reason to refuse the G packet.
        all.replace(16 * 8, 8, le_hex(0xd5));
        struct {
            std::string packet, want;
        } cases[] = {
            {"P10=05000000", "E02"}, {"P10=00000000", "E02"}, {"G" + all, "E02"},
            {"P10=zz000000", "E01"}, {"P10", "E01"},
        };
        for (const auto &c : cases) {
            // E02 answers a well-formed value the CPU cannot take, E01 a packet that does not
            // parse. In both cases cpsr has to keep its value, which the next line checks after
            // each packet.
            EXPECT_EQ(reply(c.packet), c.want) << c.packet << " from mode " << mode;
            EXPECT_EQ(board.cpu().cpsr(), cpsr) << c.packet << " from mode " << mode;
        }
    }
}

TEST_F(GdbStubTest, AStepAfterAnInterruptInATightLoopReturns) {
    GdbStub interrupted(board, board.history, kNever, interrupt_after(4));
    ASSERT_EQ(interrupted.handle("c").value_or("").substr(0, 3), "T02") << "stopped inside main's `b .`";
    GdbStub stepping(board, board.history, kNever, [] { return false; });
    // The instruction at main branches to itself, so pc is the same after the step as before it. A
    // step that waited for pc to change would not return.
    EXPECT_EQ(stepping.handle("s").value_or("").substr(0, 3), "T05");
    EXPECT_EQ(board.cpu().pc(), board.symbol("main"));
}

TEST(GdbStubEntry, ABreakpointAtTheEntryPointIsPassedWhenContinuingFromIt) {
    KeptBoard board;
    board.load_elf(firmware_path("game.elf"));
    board.boot();
    const std::uint32_t main = board.symbol("main");
    GdbStub stub(board, board.history, kNever, interrupt_after(3));
    EXPECT_EQ(stub.handle("Z0," + hex(main) + ",4"), "OK");
    // Resuming at a breakpoint has to run the instruction under it first, or the stop would be T05
    // at main again. T02 shows that it was the callback, at its third question, that ended the
    // run.
    EXPECT_EQ(stub.handle("c").value_or("").substr(0, 3), "T02") << "ran on into the start-up";
    EXPECT_NE(board.cpu().pc(), main);
}

TEST_F(GdbStubTest, OnlyDAndDPidDetach) {
    // An empty reply means the packet is not supported. Packets that merely begin with D have to
    // get that answer and leave the session open, while a semicolon and a process id may follow a
    // real detach.
    struct {
        const char *packet;
        const char *reply;
        bool detached;
    } cases[] = {
        {"D", "OK", true}, {"D;1", "OK", true}, {"Dx", "", false}, {"Detach", "", false}, {"D1", "", false},
    };
    for (const auto &c : cases) {
        GdbStub session(board, board.history, kNever, [] { return false; });
        EXPECT_EQ(session.handle(c.packet), c.reply) << c.packet;
        EXPECT_EQ(session.ending() == GdbEnding::Detached, c.detached) << c.packet;
    }
}

TEST_F(GdbStubTest, ServesTheMemoryMapAndTheMonitorCommands) {
    EXPECT_NE(reply("qSupported").find("qXfer:memory-map:read+"), std::string::npos);
    std::string map = reply("qXfer:memory-map:read::0,fff");
    // The l says the map fitted into this one reply, so the searches below look at all of it.
    ASSERT_EQ(map.substr(0, 1), "l");
    for (const char *region :
         {R"(type="rom" start="0x00000000" length="0x00200000")",
          R"(type="ram" start="0x0c000000" length="0x00800000")", R"(type="ram" start="0x01c00000")"})
        EXPECT_NE(map.find(region), std::string::npos) << region << " in\n" << map;

    // qRcmd carries the command as two hex digits for each character, and the answer comes back
    // the same way. The first two digits of le_hex are the lowest byte, so t becomes 74. A bare OK
    // is not hex and makes stoi throw, which fails the test.
    auto monitor = [&](std::string_view command) {
        std::string hex_command;
        for (unsigned char c : command)
            hex_command += le_hex(c).substr(0, 2);
        std::string out = reply("qRcmd," + hex_command), text;
        for (std::size_t k = 0; k + 1 < out.size(); k += 2)
            text.push_back(static_cast<char>(std::stoi(out.substr(k, 2), nullptr, 16)));
        return text;
    };
    for (const char *word : {"reset", "press KEY", "uart TEXT", "screenshot FILE", "time", "devices", "trace"})
        EXPECT_NE(monitor("help").find(word), std::string::npos) << word;
    EXPECT_NE(monitor("press key5").find("key5 pressed"), std::string::npos);
    EXPECT_NE(monitor("press key9x").find("unknown key"), std::string::npos);
    EXPECT_NE(monitor("press key5 soon").find("press: "), std::string::npos);
    EXPECT_NE(monitor("release key5 10ms").find("a key alone"), std::string::npos);
    // The C++ literal sends a backslash and an n, four characters in all with a and b. The command
    // turns the pair into one newline, hence three bytes.
    EXPECT_NE(monitor("uart ab\\n").find("3 bytes"), std::string::npos);
    EXPECT_NE(monitor("uart \\q").find("uart: a"), std::string::npos);
    EXPECT_NE(monitor("screenshot ../x.png").find("plain file name"), std::string::npos);
    EXPECT_NE(monitor("screenshot /tmp/x.png").find("plain file name"), std::string::npos);
    EXPECT_NE(monitor("time").find("instructions"), std::string::npos);
    std::string devices = monitor("devices");
    EXPECT_NE(devices.find("0x01e0000c INTMSK 0x07ffffff"), std::string::npos) << devices;
    // A listing that read this register would change the device, so URXH appears with a remark in
    // the place where INTMSK has its value.
    EXPECT_NE(devices.find("URXH (reading it has effects)"), std::string::npos) << devices;
    EXPECT_NE(monitor("trace on").find("--trace"), std::string::npos);
    EXPECT_NE(monitor("frobnicate").find("unknown command"), std::string::npos);

    // The plain reset and the names IDE launch templates send, after OpenOCD's.
    for (const char *command : {"reset", "reset halt", "reset init", "reset run"}) {
        // Moves pc away from main first, so that finding it there afterwards is the work of the
        // reset and not left over from the row before.
        board.cpu().set_pc(board.symbol("tb_count_to"));
        EXPECT_NE(monitor(command).find("halted at main"), std::string::npos) << command;
        EXPECT_EQ(board.cpu().pc(), board.symbol("main")) << command;
    }
    EXPECT_EQ(monitor("halt"), "halted at " + hex32(board.symbol("main")) + "\n");
    EXPECT_NE(monitor("resume").find("next continue"), std::string::npos);
    EXPECT_NE(monitor("reset now").find("unknown command"), std::string::npos);
}

// A debugger's client names files in the emulator's folder, and only new ones for what it
// writes: a file or link of that name, a dangling link above all, is neither overwritten nor
// followed; nor is a link followed to a state it loads.
TEST_F(GdbStubTest, MonitorFilesAreNewPlainFilesAndNeverReachedThroughALink) {
    namespace fs = std::filesystem;
    // The monitor commands write into the current folder, so the test moves the whole process to a
    // folder of its own. It has to move back at the end, as other tests here open files by
    // relative path.
    const fs::path here = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("tarvo-monitor-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::ofstream("kept") << "kept";
    // Nothing exists at the link's target, so a plain exists check, which follows links, would
    // call the name free, and opening it for writing would create elsewhere.png.
    fs::create_symlink(dir / "elsewhere.png", "dangling.png");
    fs::create_symlink(dir / "elsewhere.state", "dangling.state");
    auto monitor = [&](const std::string &command) { return run_monitor_command(board, board.history, command); };
    // Whole answers are compared, not parts of them. The last two rows do write their files, and
    // the checks after the loop go on to use panel.png and board.state.
    struct Case {
        std::string command, answer;
    } cases[] = {
        {"screenshot dangling.png", "screenshot: dangling.png is a symbolic link; not followed\n"},
        {"savestate dangling.state", "savestate: dangling.state is a symbolic link; not followed\n"},
        {"screenshot kept", "screenshot: kept exists already; not overwritten\n"},
        {"savestate kept", "savestate: kept exists already; not overwritten\n"},
        {"savestate ../up.state", "savestate: want a plain file name (no folder), got `../up.state`\n"},
        {"screenshot panel.png", "screenshot: " + (dir / "panel.png").string() + "\n"},
        {"savestate board.state", "savestate: " + (dir / "board.state").string() + "\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(monitor(c.command), c.answer) << c.command;
    EXPECT_FALSE(fs::exists(dir / "elsewhere.png") || fs::exists(dir / "elsewhere.state")) << "written through a link";
    // An unreadable picture gives an empty GreyImage, so it fails this comparison with a message
    // instead of throwing.
    EXPECT_EQ(read_grey_png(dir / "panel.png").value_or(GreyImage{}).width, 320u);
    // This link leads to a good state, the one just saved, so a refusal can come from nothing but
    // its being a link. The same state is loaded under its own name two checks later.
    fs::create_symlink(dir / "board.state", "linked.state");
    EXPECT_EQ(monitor("loadstate linked.state"), "loadstate: linked.state is a symbolic link; not followed\n");
    EXPECT_EQ(monitor("loadstate kept"), "loadstate: kept: not a save state of this emulator\n");
    EXPECT_NE(monitor("loadstate board.state").find("loadstate: the board is at"), std::string::npos);
    // The process leaves the folder before it is removed, so that it is not left with a current
    // folder that no longer exists.
    fs::current_path(here);
    fs::remove_all(dir);
}

// ---- Packet framing, on a socket pair ---------------------------------------------------------

class GdbFramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Both descriptors go straight to owners that close them. The connection is an optional
        // because it can be built only once its descriptor exists.
        connection.emplace(UniqueFd(fds[0]));
        debugger = UniqueFd(fds[1]);
    }
    void say(std::string_view bytes) {
        ASSERT_EQ(write(debugger.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string heard() {
        char buffer[256];
        // MSG_DONTWAIT makes recv return at once when nothing was sent, so silence comes back as
        // an empty string and does not hang the test. What is returned is taken off the socket,
        // and a later call sees just what came since.
        ssize_t n = recv(debugger.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

    std::optional<GdbConnection> connection;
    UniqueFd debugger;
};

TEST_F(GdbFramingTest, ChecksumsAreVerifiedAndAcknowledged) {
    // The leading + acknowledges nothing and is passed over. The letters q and C add up to 0x71 +
    // 0x43 = 0xb4, so the packet marked 00 is answered with - and the one marked b4 with +.
    say("+$qC#00$qC#b4");
    connection->poll(std::chrono::milliseconds(1000));
    auto packet = connection->next_packet();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload, "qC") << "the packet with the wrong checksum is skipped";
    EXPECT_FALSE(connection->next_packet());
    EXPECT_EQ(heard(), "-+");

    connection->send("OK");
    // The - asks for the last packet again and the + accepts the second copy, so both copies are
    // waiting when the socket is read. Their checksum is 0x4f + 0x4b = 0x9a.
    say("-+");
    connection->poll(std::chrono::milliseconds(1000));
    EXPECT_EQ(heard(), "$OK#9a$OK#9a") << "sent again after `-`";
}

// After QStartNoAckMode is answered, packets are neither acknowledged nor refused.
TEST_F(GdbFramingTest, WithoutAcknowledgementsNothingButRepliesIsSent) {
    KeptBoard board;
    GdbStub stub(board, board.history, kNever, [] { return false; });
    EXPECT_EQ(stub.handle("QStartNoAckMode"), "OK");
    EXPECT_FALSE(stub.acknowledging());
    // The stub merely reports that acknowledgements are off; it has no hold on the connection
    // here, so whoever serves both has to pass the change on, as the test does.
    connection->stop_acknowledging();
    say("$qC#00$qC#b4");
    connection->poll(std::chrono::milliseconds(1000));
    auto packet = connection->next_packet();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload, "qC");
    EXPECT_EQ(heard(), "") << "no + and no -";
    connection->send("OK");
    EXPECT_EQ(heard(), "$OK#9a");
}

TEST_F(GdbFramingTest, TheInterruptByteIsSeenBetweenAndAfterPacketsButNotInsideOne) {
    // 0x03 inside a packet's binary data is data; before and after a packet it interrupts.
    say("\x03$X0,1:\x03#22");
    // The packet's checksum covers the 0x03 inside it: X0,1: adds up to 0x11f, 3 more make 0x122,
    // and the low byte, 22, is what is sent.
    connection->poll(std::chrono::milliseconds(1000));
    EXPECT_TRUE(connection->take_interrupt());
    // Besides showing that taking the interrupt clears it, this shows that the 0x03 inside the
    // packet did not raise a second one.
    EXPECT_FALSE(connection->take_interrupt()) << "taken once";
    auto packet = connection->next_packet();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload, "X0,1:\x03");
    say("\x03");
    connection->poll(std::chrono::milliseconds(1000));
    EXPECT_TRUE(connection->take_interrupt());

    // Assigning an empty UniqueFd closes the debugger's end, so the next poll meets the end of the
    // stream.
    debugger = UniqueFd();
    connection->poll(std::chrono::milliseconds(1000));
    EXPECT_TRUE(connection->closed());
}

TEST_F(GdbFramingTest, APacketLongerThanThePacketSizeIsTakenAsTooLongAndNotKept) {
    std::string payload(3 * kMaxPayload, 'a');
    // The checksum is worked out properly, so the packet is marked for its length alone and not
    // refused as damaged.
    unsigned sum = 0;
    for (char c : payload)
        sum += static_cast<unsigned char>(c);
    char checksum[4];
    std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xff);
    connection->take("$" + payload + "#" + checksum);
    auto packet = connection->next_packet();
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->too_long);
    EXPECT_TRUE(packet->payload.empty());
    // The long packet is acknowledged all the same. A - would ask the debugger to send the same
    // bytes again, with the same outcome.
    EXPECT_EQ(heard(), "+");
}

TEST_F(GdbFramingTest, PacketsPilingUpWhileTheTargetRunsAreNotAllKept) {
    // Nothing takes packets out during the loop, so those after the first kMaxQueued find the
    // queue full. The counts below hold as long as that limit is no more than the ten packets
    // sent.
    for (int k = 0; k < 10; ++k)
        connection->take("$qC#b4");
    EXPECT_EQ(heard(), std::string(GdbConnection::kMaxQueued, '+')) << "the rest unacknowledged, to be sent again";
    for (std::size_t k = 0; k < GdbConnection::kMaxQueued; ++k)
        EXPECT_TRUE(connection->next_packet());
    EXPECT_FALSE(connection->next_packet());
}

// ---- Whole sessions: tarvo-emu --gdb and gdb-multiarch ---------------------------------------

// A socket on 127.0.0.1 at a port the kernel picks, and that port (0 if it failed).
UniqueFd loopback_socket() {
    UniqueFd s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves the port at 0, which asks the kernel to choose one. On failure the
    // caller gets an empty UniqueFd, and s closes its socket on the way out.
    if (bind(s.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return UniqueFd();
    return s;
}

std::uint16_t port_of(const UniqueFd &s) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    // A negative descriptor is what a failed loopback_socket leaves, so the failure carries
    // through to port 0, which the sessions test for before they start an emulator.
    if (s.get() < 0 || getsockname(s.get(), reinterpret_cast<sockaddr *>(&a), &size) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// A port nobody listens on now.
std::uint16_t free_port() { return port_of(loopback_socket()); }

// A file that cannot be opened gives an empty string and no error, so callers notice it when the
// text they look for is not found.
std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A command's exit status and everything it printed, standard error included.
CommandResult run_merged(const std::string &command) { return run_command(command + " 2>&1"); }

// A file in the temporary directory, removed at the end of the test.
class TempFile {
public:
    TempFile(const std::string &name, const std::string &contents)
        : path_(std::filesystem::temp_directory_path() / ("tarvo-gdb-" + std::to_string(getpid()) + "-" + name)) {
        // The stream is a temporary that is closed at the end of this statement, so the contents
        // are in the file before another process is started to read it.
        std::ofstream(path_) << contents;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// tarvo-emu in the background, its standard error kept in a file; killed if still running at
// the end of the test.
class Emulator {
public:
    explicit Emulator(const std::vector<std::string> &args) {
        std::vector<std::string> all = {TARVO_EMULATOR};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // The pointers lead into the strings of all, which therefore must not change or go away
        // before posix_spawn has returned. The null pointer after them ends the list, as exec
        // requires.
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Opened without O_CREAT, since log_ is a member and its file was made before this
        // constructor's body began.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.path().c_str(), O_WRONLY | O_TRUNC, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Emulator() {
        // The test keeps kill away from a pid of -1, which would signal every process this one
        // may. The waitpid after it collects the killed child so that no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, waiting at most `patience`; -1 if it is still running (it is killed at
    // the end of the test) or did not exit normally.
    int wait(std::chrono::seconds patience) {
        auto give_up = std::chrono::steady_clock::now() + patience;
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child runs, so the loop looks every 20 ms. The
        // clock is read after that, so the child is asked about at least once however short the
        // patience.
        while (pid_ > 0) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done != 0) {
                // The child is gone and its number may be given to another process, so it is
                // forgotten here and the destructor sends no signal. After a timeout the number is
                // kept, and wait can be called again.
                pid_ = -1;
                return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > give_up)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // True from the spawn until wait has collected the child. It does not say that the port is
    // open yet, which is why debug gives gdb ten seconds to connect.
    bool started() const { return pid_ > 0; }
    std::string log() const { return read_file(log_.path()); }

private:
    // Declared before pid_ and built before the constructor's body, which needs its path. The name
    // differs between processes but not within one, and the tests keep one Emulator alive at a
    // time.
    TempFile log_{"emulator.log", ""};
    pid_t pid_ = -1;
};

// gdb-multiarch in batch mode on `elf`, connected to the port; each command is one -ex.
CommandResult debug(const std::string &elf, std::uint16_t port, const std::vector<std::string> &commands) {
    // The -nx option leaves out the user's own gdb start-up files, -batch makes gdb quit after the
    // last command, and timeout ends a session that hangs. The shell sees each command in single
    // quotes, so a command must not contain one.
    std::string command = "timeout 120 gdb-multiarch -nx -batch -ex 'set tcp connect-timeout 10' -ex 'set confirm off'";
    command += " -ex 'target remote 127.0.0.1:" + std::to_string(port) + "'";
    for (const auto &c : commands)
        command += " -ex '" + c + "'";
    return run_merged(command + " " + elf);
}

// The game under `tarvo-emu --gdb` for a minute of board time, key 2 pressed at 2.5 s: the
// medium difficulty once the menu is up, the first dummy step 300 ms later.
struct GameUnderGdb {
    // Members are built in this order and the emulator's arguments use the three before it, so it
    // has to stay last. They are destroyed in reverse: the emulator is killed before its input
    // script is removed.
    std::uint16_t port = free_port();
    std::string elf = firmware_path("game.elf");
    TempFile script{"start.txt", "2500 press key2\n2600 release key2\n"};
    Emulator emulator{{"--headless", "--gdb", std::to_string(port), "--elf", elf, "--input", script.path().string(),
                       "--run-for", "60"}};
    bool started() const { return port != 0 && emulator.started(); }
};

TEST(GdbSession, APortInUseIsReportedWithStatusTwo) {
    UniqueFd taken = loopback_socket();
    // The socket is bound and listening until the end of the test, so the emulator, given the same
    // port, cannot listen there.
    ASSERT_EQ(listen(taken.get(), 1), 0);
    const std::string port = std::to_string(port_of(taken));

    CommandResult r = run_merged(std::string(TARVO_EMULATOR) + " --headless --gdb " + port + " --elf " +
                                 firmware_path("testbench.elf") + " --run-for 1");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("tarvo: cannot listen on 127.0.0.1:" + port + ": Address already in use"),
              std::string::npos)
        << r.output;
}

void expect_lines(const CommandResult &out, std::initializer_list<const char *> lines) {
    // Each text is looked for by itself, anywhere in the output, so the order of the list is not
    // checked and one match may lie before another.
    for (const char *line : lines)
        EXPECT_NE(out.output.find(line), std::string::npos) << "want `" << line << "` in\n" << out.output;
}

// The VS Code recipe in examples/vscode/launch.json: its setup and post-connect commands, in
// its order, given to gdb as the IDE gives them, leave the game halted at main, ready to debug.
TEST(GdbSession, TheVsCodeRecipesCommandsDebugTheGame) {
    // The path is relative, so the test has to be run from the folder that holds examples;
    // elsewhere the recipe reads as empty and the next check stops the test.
    std::ifstream in("examples/vscode/launch.json");
    std::string recipe((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(recipe.empty()) << "examples/vscode/launch.json";
    EXPECT_NE(recipe.find("\"miDebuggerPath\": \"gdb-multiarch\""), std::string::npos);
    std::vector<std::string> commands;
    for (std::size_t at = recipe.find("\"text\": \""); at != std::string::npos; at = recipe.find("\"text\": \"", at)) {
        // Nine is the length of the pattern just found, which leaves at on the first character of
        // the value. The value ends at the next quote, so a command with an escaped quote in it
        // would be cut short.
        at += 9;
        commands.push_back(recipe.substr(at, recipe.find('"', at) - at));
    }
    ASSERT_EQ(commands, (std::vector<std::string>{"set architecture armv4t", "monitor reset halt"}));
    GameUnderGdb game;
    ASSERT_TRUE(game.started());
    for (const char *more : {"print $pc == (char *)main", "break dummy_move", "continue", "print dummyPos"})
        commands.push_back(more);
    CommandResult gdb = debug(game.elf, game.port, commands);
    expect_lines(gdb, {"halted at main", "$1 = true", "Breakpoint 1, dummy_move ()", "$2 = 0 '\\000'"});
}

TEST(GdbSession, GdbCallsStepsAndFinishesTestbenchFunctions) {
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    const std::string elf = firmware_path("testbench.elf");
    Emulator emulator({"--headless", "--gdb", std::to_string(port), "--elf", elf, "--run-for", "60"});
    ASSERT_TRUE(emulator.started());
    CommandResult gdb =
        debug(elf, port,
              {"print $pc == main", "print/x $cpsr & 0x1f", "set var tb_trace_len = 7", "print tb_trace_len",
               "print tb_count_to(5)", "break tb_count_to", "print tb_count_to(4)", "stepi",
               "print $pc == (char *)tb_count_to + 4", "finish", "x/xw 0x01e0000c"});
    // Gdb numbers the values it prints. The call tb_count_to(4) is cut off by the breakpoint and
    // prints none, so the comparison after stepi is $5 and the value finish reports is $6.
    expect_lines(gdb, {"$1 = true", "$2 = 0x13", "$3 = 7", "$4 = 5", "Breakpoint 1, tb_count_to (n=4)", "$5 = true",
                       "Value returned is $6 = 4", "0x1e0000c:\t0x07ffffff"});
    EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << "quitting the debugger kills the target\n"
                                                          << emulator.log();
}

TEST(GdbSession, GdbFollowsTheDummyFromOneStepToTheNext) {
    GameUnderGdb game;
    ASSERT_TRUE(game.started());
    const std::string &elf = game.elf;
    const std::uint16_t port = game.port;
    Emulator &emulator = game.emulator;
    CommandResult gdb = debug(elf, port,
                              {"break dummy_move", "continue", "print dummyPos", "next",
                               "print $pc == (char *)dummy_move", "continue", "print dummyPos", "backtrace"});
    // The breakpoint is at the start of dummy_move, so dummyPos is seen before the call changes
    // it: 0 at the first stop, 1 at the second. In between, next has to move pc off the function's
    // start, hence $2 = false.
    expect_lines(gdb, {"Breakpoint 1, dummy_move ()", "$1 = 0 '\\000'", "$2 = false", "$3 = 1 '\\001'", " in main ()"});
    EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << emulator.log();
}

// Going back with the debugger: the previous stop at a breakpoint, with the dummy where it was
// then; the last write of a watched variable; one instruction back and forward again.
TEST(GdbSession, ReverseContinueAndReverseStepGoBackToWhereTheGameWas) {
    GameUnderGdb game;
    ASSERT_TRUE(game.started());
    CommandResult gdb = debug(game.elf, game.port,
                              {"break dummy_move", "continue", "continue", "print dummyPos", "reverse-continue",
                               "print dummyPos", "delete", "watch FireMenPos", "reverse-continue", "print $pc != 0",
                               "delete", "print $pc", "stepi", "reverse-stepi", "print $pc", "kill"});
    // Two continues reach the second call, where dummyPos is 1, and reverse-continue goes back to
    // the first, where it was 0. The comparison with 0 takes $3, so the two pc values to compare
    // are $4 and $5.
    expect_lines(gdb, {"$1 = 1 '\\001'", "$2 = 0 '\\000'"});
    // One instruction forward and back again stands where it stood.
    auto value_of = [&](const std::string &name) {
        auto at = gdb.output.find(name + " = ");
        if (at == std::string::npos)
            return std::string();
        return gdb.output.substr(at + name.size(), gdb.output.find('\n', at) - at - name.size());
    };
    // value_of gives an empty string for a value that was not printed. Two missing values would
    // compare equal, so the first is checked before the comparison.
    ASSERT_FALSE(value_of("$4").empty()) << gdb.output;
    EXPECT_EQ(value_of("$4"), value_of("$5")) << gdb.output;
}

TEST(GdbSession, DetachingOrReachingTheEndOfTheRunEndsTheDebugSession) {
    struct {
        const char *command, *gdb_says, *emulator_says;
    } cases[] = {
        {"continue", "[Inferior 1 (Remote target) exited normally]", "waiting for GDB"},
        {"detach", "[Inferior 1 (Remote target) detached]", "GDB detached; the run goes on"},
    };
    const std::string elf = firmware_path("testbench.elf");
    for (const auto &c : cases) {
        const std::uint16_t port = free_port();
        ASSERT_NE(port, 0);
        // With 0.2 s of board time, continue runs into the end of the run and gdb sees a normal
        // exit. After detach the emulator finishes the rest of its run alone, so it exits with 0
        // in both cases.
        Emulator emulator({"--headless", "--gdb", std::to_string(port), "--elf", elf, "--run-for", "0.2"});
        ASSERT_TRUE(emulator.started());
        expect_lines(debug(elf, port, {c.command}), {c.gdb_says});
        EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << c.command << "\n" << emulator.log();
        EXPECT_NE(emulator.log().find(c.emulator_says), std::string::npos) << c.command << "\n" << emulator.log();
    }
}

TEST(GdbSession, WatchpointsBankedRegistersMemoryMapAndMonitorOnTheGame) {
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    const std::string elf = firmware_path("game.elf");
    // No input script: the debugger presses the menu key itself.
    Emulator emulator({"--headless", "--gdb", std::to_string(port), "--elf", elf, "--run-for", "60"});
    ASSERT_TRUE(emulator.started());
    CommandResult gdb = debug(elf, port,
                              {"break initMenu", "continue", "monitor press key2 100ms", "delete", "watch dummyPos",
                               "continue", "x/i $pc-4", "delete", "rwatch dummyPos", "continue", "delete",
                               "info registers", "set var $sp_irq = 0x0c7ff000", "print/x $sp_irq", "info mem"});
    // The breakpoint is number 1, so the watchpoints are 2 and 3. A write is reported once the
    // store is done, which is why the instruction before pc is the strb. The read watch then finds
    // the 1 it left in memory.
    expect_lines(gdb, {"key2 pressed for 100ms", "Hardware watchpoint 2: dummyPos", "Old value = 0 '\\000'",
                       "New value = 1 '\\001'", "strb", "Hardware read watchpoint 3: dummyPos", "Value = 1 '\\001'",
                       "sp_irq ", "spsr_und ", "r8_fiq ", "$1 = 0xc7ff000", "0x00000000 0x00200000 ro",
                       "0x0c000000 0x0c800000 rw"});
    EXPECT_EQ(gdb.output.find("software watchpoint"), std::string::npos) << gdb.output;
    EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << emulator.log();
}

TEST(GdbSession, NextReturnsOverThePollingLoopAndMonitorResetGoesBackToMain) {
    GameUnderGdb game;
    ASSERT_TRUE(game.started());
    const std::string &elf = game.elf;
    const std::uint16_t port = game.port;
    Emulator &emulator = game.emulator;
    // keypad_getchar polls the keypad until the script's key comes, 2.5 s of board time later.
    CommandResult gdb = debug(elf, port,
                              {"break main.cpp:336", "continue", "next", "print scancode", "monitor reset",
                               "maint flush register-cache", "print $pc == main"});
    expect_lines(gdb, {"Breakpoint 1, initMenu", "338\t", "$1 = 2 '\\002'", "halted at main", "$2 = true"});
    EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << emulator.log();
}

TEST(GdbSession, AConnectionThatNeverSpokeDoesNotEndTheRun) {
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    const std::string elf = firmware_path("testbench.elf");
    Emulator emulator({"--headless", "--gdb", std::to_string(port), "--elf", elf, "--run-for", "60"});
    ASSERT_TRUE(emulator.started());
    // A bare connection, opened and closed; then one that sends only noise and a bad checksum.
    for (std::string noise : {"", "hello$qC#00"}) {
        UniqueFd probe;
        // The emulator may not be listening yet, so up to 100 attempts are made 50 ms apart, about
        // five seconds. Each uses a new socket, as one whose connect failed is not sure to work a
        // second time.
        for (int tries = 0; tries < 100; ++tries) {
            probe = UniqueFd(socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(probe.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!noise.empty()) {
            ASSERT_EQ(write(probe.get(), noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
        }
    }
    // Here -1 is the wanted answer: a second has passed and the child still runs. wait keeps the
    // pid in that case, so the last check can wait for the same child again.
    EXPECT_EQ(emulator.wait(std::chrono::seconds(1)), -1) << "still running, still listening";
    expect_lines(debug(elf, port, {"print $pc == main"}), {"$1 = true"});
    EXPECT_EQ(emulator.wait(std::chrono::seconds(30)), 0) << emulator.log();
}

}  // namespace
}  // namespace tarvo::test
