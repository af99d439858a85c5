// Start-up and the system services, run in the emulated CPU: the banner, the order of the
// configuration writes, the handler slots, the move off a mode's stack when main is not entered
// in SVC mode, the bump allocator and the idle wait.
#include "testbench.h"

#include <cstring>
#include <regex>
#include <sstream>
#include <vector>

#include "devices/intc.h"
#include "monitor/monitor_layout.h"

namespace tarvo::test {
namespace {

// Checks start-up from outside the firmware, by its console text, its ordered register writes, its
// memory and the CPU state it leaves. Most tests run a routine to its end with board.call; those
// about entry in another mode set the program counter by hand and stop at chosen addresses, so the
// stack can be compared before and after sys_recovery. Expected sizes and addresses come from the
// image's own symbols, so they follow the image as it grows. Console output is complete only once
// the UART has drained.
constexpr std::uint32_t UTXH0 = 0x01d00020, UTRSTAT0 = 0x01d00010;
// The top of the SVC stack. The other modes' stack tops lie above it in steps of 0x100, from UND
// at 0x0c7ff200 to FIQ at 0x0c7ff500.
constexpr std::uint32_t SVCSTACK = 0x0c7ff100;
using psr::kMasks, psr::kSvc;

// No prefix and no leading zeros, as the banner prints addresses; hex32 serves the failure
// messages instead.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Empty lines are kept, but a newline at the very end adds no extra line, so the count matches the
// banner's.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SystemTest : public TestbenchTest {
protected:
    // Runs sys_init and returns what it printed, once the last byte has left.
    std::string start_up() {
        // Remembering the length leaves out anything the console already held.
        std::size_t before = board.console().size();
        board.call("sys_init");
        drain();
        return board.console().substr(before);
    }
    void drain() {
        // Bit 2 of UTRSTAT0 is set once the transmitter is empty. sys_init can return while its
        // last byte is still being sent, so reading the console earlier could lose the end of the
        // text. The wait is bounded at one emulated second.
        board.run_until([this] { return board.device_read(UTRSTAT0) & 0x4; }, 1 * kSecond);
    }
    // For the size symbols the address itself is the value: _total_size is a number of bytes, not
    // a place to read from.
    std::uint32_t layout(const char *name) { return board.symbol(name); }
    // Starts `function` as a call from the monitor, without waiting for it to return.
    void start(const char *function) {
        // The link register decides where the function returns to, so a test can later run to
        // MON_CALL_RETURN to catch the end of the call.
        board.cpu().set_r(14, MON_CALL_RETURN);
        board.cpu().set_pc(board.symbol(function));
    }
};

TEST_F(SystemTest, TheBannerReadsLineByLine) {
    const std::vector<std::string> lines = lines_of(start_up());
    const std::uint32_t total = layout("_total_size"), code = layout("_code_size"), data = layout("_data_size");
    const std::string stars(43, '*');
    // Integer division rounds down, as in the firmware's text: a total of 50000 bytes reads 48KB
    // and 0%. The end addresses are those of the last byte, hence the - 1. The empty entries at 3,
    // 5 and 6 only hold the place of lines matched by pattern.
    const std::vector<std::string> want = {
        stars,
        "",
        "Tarvo Firmware 0.01",
        "",  // the second identification line: checked by pattern below
        "",
        "",  // build date and time: by pattern
        "",  // compiler: by pattern
        "- Plataforma ......... Embest S3CEV40",
        "- Procesador ......... S3C44B0X (ARM7TDMI)",
        "    Estado ........... ARM",
        "    Modo ............. SVC",
        "    Int. IRQ ......... Habilitadas",
        "    Int. FIQ ......... Deshabilitadas",
        "- Frecuencia ......... 64 MHz",
        "- Memoria Cache ...... Deshabilitada",
        "- Memoria ROM ........ 2 MB",
        "- Memoria RAM ........ 8 MB",
        "- Consola ............ UART0 (por pooling)",
        "",
        "Memoria total usada: " + std::to_string(total / 1024) + "KB (" + std::to_string(total) + " B, " +
            std::to_string(total * 100 / (8u << 20)) + "%)",
        "- Programa ........... " + std::to_string(code / 1024) + "KB (" + std::to_string(code) + " B)",
        "    Dir. de inicio ... 0x" + hex(layout("_code_start")),
        "    Dir. de fin ...... 0x" + hex(layout("_code_end") - 1),
        "- Datos globales ..... " + std::to_string(data / 1024) + "KB (" + std::to_string(data) + " B)",
        "    Dir. de inicio ... 0x" + hex(layout("_data_start")),
        "    Dir. de fin ...... 0x" + hex(layout("_data_end") - 1),
        "",
        stars,
    };
    // Must be fatal, since the checks below index into lines.
    ASSERT_EQ(lines.size(), want.size());
    EXPECT_FALSE(lines[3].empty()) << "a second identification line";
    // The day may be padded with a space, as the compiler's __DATE__ writes it.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(Compilado: [A-Z][a-z]{2} [ 0-9]\d \d{4} \(\d\d:\d\d:\d\d\))")))
        << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(- Compilador \.{9} GCC \d+\.\d+.*)"))) << lines[6];
    for (std::size_t k = 0; k < want.size(); ++k)
        if (k != 3 && k != 5 && k != 6) {
            EXPECT_EQ(lines[k], want[k]) << "line " << k;
        }
    // Code, data and heap lie end to end: data begins where code ends, and _image_end, where the
    // data ends, is also where getmem starts handing out memory.
    EXPECT_EQ(layout("_code_start"), 0x0c100000u);
    EXPECT_EQ(layout("_code_end"), layout("_data_start"));
    EXPECT_EQ(layout("_data_end"), layout("_image_end"));
}

TEST_F(SystemTest, StartUpWritesEveryRegisterInOrder) {
    struct Write {
        std::uint32_t address, value;
    };
    // Order is part of the check. The watchdog is stopped and all interrupts are masked before the
    // clocks change, LOCKTIME is set before PLLCON starts the PLL, and INTCON comes last, after
    // the pending bits have been cleared by writing ones.
    std::vector<Write> want = {
        {0x01d30000, 0x0},        {0x01e0000c, 0xffffffff},  // WTCON, INTMSK
        {0x01d8000c, 0xfff},      {0x01d80000, 0x38021},     // LOCKTIME, PLLCON
        {0x01d80008, 0x8},        {0x01d80004, 0x7ff8},      // CLKSLOW, CLKCON
        {0x01c40000, 0x8000001b}, {0x01c00000, 0x0},         // SBUSCON, SYSCFG
        {0x01e00014, 0x1f1b},     {0x01e00010, 0x1b1b1b1b},  // I_PMST, I_PSLV
        {0x01e00008, 0x0},                                   // INTMOD
        {0x01d20054, 0xffffffff}, {0x01e00024, 0xffffffff},  // EXTINTPND, I_ISPC
        {0x01e00000, 0x1},                                   // INTCON
    };
    // The ports: every register with its first value, then every register with its second.
    struct Port {
        std::uint32_t address, first, second;
    };
    const Port ports[] = {
        {0x01d20004, 0xffffffff, 0xffffffff}, {0x01d20000, 0xfe, 0xfe},
        {0x01d2000c, 0xffffffff, 0xffffffff}, {0x01d20008, 0x14f, 0x14f},
        {0x01d20014, 0xffffffff, 0xffffffff}, {0x01d20010, 0x55555555, 0x5ff555ff},
        {0x01d20018, 0xffffffff, 0x94fb},     {0x01d20020, 0xffffffff, 0xffffffff},
        {0x01d2001c, 0x5555, 0xaaaa},         {0x01d20024, 0xffffffff, 0xff},
        {0x01d2002c, 0xffffffff, 0xffffffff}, {0x01d20028, 0x15555, 0x255a9},
        {0x01d20030, 0xffffffff, 0xfb},       {0x01d20038, 0xffffffff, 0xffffffff},
        {0x01d20034, 0x2555, 0x251a},         {0x01d2003c, 0xffffffff, 0x74},
        {0x01d20044, 0xffffffff, 0xffffffff}, {0x01d20040, 0x5555, 0xf5ff},
        {0x01d20048, 0xffffffff, 0x30},       {0x01d2004c, 0x7, 0x7},
        {0x01d20050, 0x22222222, 0x22000220},
    };
    // Two separate loops, because the firmware finishes the whole table of first values before it
    // starts on the second. Writing both values port by port would fail.
    for (const Port &p : ports)
        want.push_back({p.address, p.first});
    for (const Port &p : ports)
        want.push_back({p.address, p.second});
    // Both drivers write CLKCON again with the value it already has, and repeat a port setting
    // from the table; such writes change nothing but still count in the sequence.
    const Write rest[] = {
        {0x01d80004, 0x7ff8}, {0x01d20008, 0x14f},   {0x02140000, 0xff},  // segs_init: display dark
        {0x01d80004, 0x7ff8}, {0x01d20028, 0x255a9}, {0x01d20030, 0xff},  // uart0_init
        {0x01d00008, 0x1},    {0x01d0000c, 0x0},     {0x01d00000, 0x3},  {0x01d00028, 0x22}, {0x01d00004, 0x5},
    };
    want.insert(want.end(), std::begin(rest), std::end(rest));

    board.bus().set_logging(true);
    board.call("sys_init");
    std::vector<Access> writes;
    // The first byte sent to UTXH0 begins the banner, so everything logged before it is
    // configuration.
    for (const Access &a : board.bus().log()) {
        if (a.write && a.address == UTXH0)
            break;
        if (a.write)
            writes.push_back(a);
    }
    // 14 system writes, 21 ports written twice and 11 driver writes make 67. Fatal, because the
    // loop below indexes both lists together.
    ASSERT_EQ(writes.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(writes[k].address == want[k].address && writes[k].value == want[k].value)
            << "write " << k << ": " << hex32(writes[k].address) << " = " << hex32(writes[k].value) << ", want "
            << hex32(want[k].address) << " = " << hex32(want[k].value);

    EXPECT_EQ(board.cpu().cpsr() & (psr::kModeMask | kMasks), kSvc | psr::kF) << "SVC, IRQ enabled, FIQ disabled";
    // The first is the firmware's own variable, the second the rate the emulator runs at after the
    // register writes; the two must agree.
    EXPECT_EQ(board.read32(board.symbol("mclk")), 64000000u);
    EXPECT_EQ(board.scheduler().mclk(), 64000000u);
}

TEST_F(SystemTest, EveryNamedSlotButResetGetsItsDummy) {
    // Listed in slot order, since the position in this array gives the address.
    const char *names[] = {"UNDEF",  "SWI",    "PABORT", "DABORT", "IRQ",      "FIQ",   "ADC",    "RTC",
                           "UTXD1",  "UTXD0",  "SIO",    "IIC",    "URXD1",    "URXD0", "TIMER5", "TIMER4",
                           "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01",   "WDT",   "BDMA1",  "BDMA0",
                           "ZDMA1",  "ZDMA0",  "TICK",   "PB",     "ETHERNET", "TS",    "KEYPAD", "USB"};
    // Slot addresses: UNDEF..DABORT from 0x0c7fff04, IRQ and FIQ at 0x0c7fff18, the sources from 0x0c7fff20.
    auto slot = [](std::size_t k) -> std::uint32_t {
        // From the fifth name on, one word is skipped for the reserved slot: DABORT (k = 3) is at
        // 0x0c7fff10, IRQ (k = 4) at 0x0c7fff18, and TICK (k = 26) at 0x0c7fff70.
        return 0x0c7fff04 + 4 * static_cast<std::uint32_t>(k < 4 ? k : k + 1);
    };
    const std::uint32_t reset_slot = 0x0c7fff00, reserved_slot = 0x0c7fff14;
    // Taken before start-up, so the test needs no fixed contents for these two words, only that
    // they stay the same.
    const std::uint32_t reset_before = board.read32(reset_slot), reserved_before = board.read32(reserved_slot);
    start_up();
    for (std::size_t k = 0; k < std::size(names); ++k) {
        std::string dummy = std::string("isr_") + names[k] + "_dummy";
        EXPECT_EQ(hex32(board.read32(slot(k))), hex32(board.symbol(dummy)))
            << "slot " << hex32(slot(k)) << ", want " << dummy;
    }
    EXPECT_EQ(board.read32(reset_slot), reset_before) << "pISR_RESET left alone";
    EXPECT_EQ(board.read32(reserved_slot), reserved_before) << "the reserved word left alone";
}

TEST_F(SystemTest, GetmemHandsOutWordAlignedBlocksThatNeverOverlap) {
    const std::uint32_t heap = layout("_image_end");
    // The offsets below are multiples of 4, so the blocks are word aligned only if the heap's
    // start is.
    ASSERT_EQ(heap % 4, 0u);
    // Sizes are rounded up to whole words and the calls build on each other, so the order matters.
    // 3 bytes take 4, which puts the next block at 4; 0 bytes take nothing, so the request after
    // it gets the same offset, 12.
    const std::pair<std::uint32_t, std::uint32_t> requests[] = {
        {3, 0}, {4, 4}, {1, 8}, {0, 12}, {2, 12}, {4, 16},  // nbytes, offset of the block from _image_end
    };
    for (const auto &[nbytes, offset] : requests)
        EXPECT_EQ(hex32(board.call("getmem", {nbytes})), hex32(heap + offset)) << "getmem(" << nbytes << ")";
}

TEST_F(SystemTest, SleepStopsTheCoreUntilAnInterruptArrives) {
    constexpr unsigned TIMER0 = 13;
    // Source 13 has its slot at 0x0c7fff20 + 52 = 0x0c7fff54. The handler goes in before the
    // source is unmasked, so an interrupt cannot reach another handler.
    board.write32(0x0c7fff20 + 4 * TIMER0, board.symbol("tb_irq_record"));
    board.call("tb_irq_open", {1u << TIMER0});
    // Arranged before the call, because sleep does not return until an interrupt arrives.
    board.scheduler().after(50 * kMillisecond, [this] { board.intc().pulse(TIMER0); });
    const Time before = board.now();
    const std::uint64_t executed = board.instructions();
    board.call("sleep");
    EXPECT_GE(board.now() - before, 50 * kMillisecond);
    // Elapsed time alone would not tell idling from polling; a loop spinning for 50 ms would
    // execute far more than 200 instructions.
    EXPECT_LT(board.instructions() - executed, 200u) << "the core ran while it should have been idle";
    EXPECT_EQ(board.read32(board.symbol("tb_irq_count")), 1u) << "the interrupt that woke it was taken";
    EXPECT_EQ(board.device_read(0x01d80004) & 0x4, 0u) << "CLKCON's idle bit cleared again";
}

// ---- Entered in another mode -------------------------------------------------------------------

struct ModeCase {
    const char *mode;
    std::uint32_t psr;
    std::uint32_t distance;  // from the mode's stack top down to SVCSTACK
};

// main entered in a mode with a stack of its own: the live stack moves below SVCSTACK and
// execution carries on in SVC mode, the mode's own stack left empty.
TEST_F(SystemTest, AnotherModesStackMovesBelowTheSvcStack) {
    // Distance is what separates a mode's stack top from SVCSTACK, so every address in the moved
    // stack drops by that amount. For IRQ, 0x0c7ff400 becomes 0x0c7ff100.
    const ModeCase cases[] = {
        {"FIQ", psr::kFiq | kMasks, 0x400},
        {"IRQ", psr::kIrq | kMasks, 0x300},
        {"ABT", psr::kAbt | kMasks, 0x200},
        {"UND", psr::kUnd | kMasks, 0x100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::uint32_t top = SVCSTACK + c.distance;
        // Set before boot, which brings the CPU up in that mode; the check on r13 confirms it
        // before anything else relies on it.
        board.set_entry_psr(c.psr);
        board.boot();
        ASSERT_EQ(board.cpu().r(13), top);
        for (unsigned n = 4; n <= 10; ++n)  // the caller's registers (FIQ mode banks r8-r10)
            board.cpu().set_r(n, 0xc0de0000 + n);
        start("tb_sys_recovery_probe");
        // Stops at the first instruction of sys_recovery, while r13 and r11 still belong to
        // sys_init and r14 holds the address to return to. The snapshot from sp up to the stack
        // top is therefore the data about to be moved.
        ASSERT_EQ(board.run_to("sys_recovery", 1 * kSecond), Stop::Breakpoint);
        const std::uint32_t sp = board.cpu().r(13), fp = board.cpu().r(11), back = board.cpu().r(14);
        const std::vector<std::uint8_t> live = board.read_bytes(sp, top - sp);

        // Running only as far as the return address shows the CPU before sys_init goes on and
        // changes the stack.
        ASSERT_EQ(board.run_to(back, 1 * kSecond), Stop::Breakpoint);
        EXPECT_EQ(psr::mode_of(board.cpu().cpsr()), kSvc);
        EXPECT_EQ(hex32(board.cpu().r(13)), hex32(sp - c.distance)) << "the stack pointer";
        EXPECT_EQ(hex32(board.cpu().r(11)), hex32(fp - c.distance)) << "sys_init's frame pointer";
        // r13 is banked, so the old mode keeps its own copy; it must be back at the top for that
        // mode's later use.
        EXPECT_EQ(hex32(board.cpu().banked_sp(psr::mode_of(c.psr))), hex32(top)) << "the mode's stack left empty";
        // Word by word at the same distances, sys_init's link to its caller's frame lowered.
        const std::vector<std::uint8_t> moved = board.read_bytes(sp - c.distance, top - sp);
        for (std::uint32_t at = 0; at < live.size(); at += 4) {
            std::uint32_t was, now;
            std::memcpy(&was, &live[at], 4);
            std::memcpy(&now, &moved[at], 4);
            // The word at fp - 4 is the saved frame pointer of sys_init's caller. It points into
            // the old stack, so a plain copy would lead the caller back there. For UND, a saved
            // 0x0c7ff1f0 must become 0x0c7ff0f0, while all other words are copied unchanged.
            bool link = sp + at == fp - 4;
            if (link) {
                ASSERT_TRUE(was >= sp && was < top) << "the probe's frame pointer points into the stack";
            }
            EXPECT_EQ(hex32(now), hex32(link ? was - c.distance : was)) << "word at " << hex32(sp + at);
        }

        // Lets sys_init finish and the probe return, which works only if the moved return
        // addresses and frame links are right.
        ASSERT_EQ(board.run_to(MON_CALL_RETURN, 2 * kSecond), Stop::Breakpoint);
        EXPECT_EQ(hex32(board.cpu().r(0)), hex32(0xaaaaaaaa)) << "the caller's marker words after sys_init";
        EXPECT_EQ(hex32(board.cpu().r(13)), hex32(SVCSTACK)) << "the caller returned on the SVC stack";
        // In the FIQ case r8 to r10 were set in FIQ's bank but are read here in SVC mode, so the
        // values must have been carried across banks.
        for (unsigned n = 4; n <= 10; ++n)
            EXPECT_EQ(hex32(board.cpu().r(n)), hex32(0xc0de0000 + n)) << "r" << n << " kept for the caller";
        drain();
        EXPECT_NE(board.console().find("    Modo ............. SVC\n"), std::string::npos);
    }
}

// sys_init is expected to get no further than sys_recovery in these two modes, with the mode
// unchanged and nothing printed.
TEST_F(SystemTest, UserOrSystemModeStopsSilently) {
    const ModeCase cases[] = {{"USR", psr::kUsr | kMasks, 0}, {"SYS", psr::kSys | kMasks, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        board.set_entry_psr(c.psr);
        board.boot();
        const std::size_t console = board.console().size();
        start("sys_init");
        // The first run gives the code time to reach the loop; the second shows that it stays
        // there.
        board.run_for(20 * kMillisecond);
        const std::uint32_t pc = board.cpu().pc();
        const std::uint64_t executed = board.instructions();
        board.run_for(20 * kMillisecond);
        EXPECT_EQ(hex32(board.cpu().pc()), hex32(pc)) << "held in one place";
        // An unchanged program counter would also fit a halted core, so the instruction count has
        // to grow as well.
        EXPECT_GT(board.instructions(), executed) << "running, in an endless loop";
        // The subtraction is unsigned, so an address below sys_recovery wraps to a huge value and
        // fails too.
        EXPECT_LT(pc - board.symbol("sys_recovery"), 0x100u) << "inside sys_recovery";
        EXPECT_EQ(psr::mode_of(board.cpu().cpsr()), psr::mode_of(c.psr));
        EXPECT_EQ(board.console().size(), console) << "no message";
    }
}

}  // namespace
}  // namespace tarvo::test
