// Thumb code on the board: the monitor enters a Thumb main in Thumb state, the calls between it
// and the ARM drivers switch state both ways, and the image check reads Thumb code as well as ARM.
#include "testbench.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// The division is libgcc's ARM code; the time-out code comes back from a driver that called the
// image's own Thumb functions.
const std::string kThumbHelloOutput = "hello from Thumb\n1000 / 7 = 142\na read with nothing down ends in 0x5a\n";

TEST(Thumb, AThumbMainStartsFromResetAndItsCallsToAndFromTheArmDriversWork) {
    Board board;
    board.load_elf(firmware_path("thumb_hello.elf"));
    ASSERT_EQ(board.image().entry & 1u, 1u) << "the image's main is Thumb code";
    board.reset();
    EXPECT_EQ(board.run_until([&] { return board.console().ends_with(kThumbHelloOutput); }, 2 * kSecond),
              Stop::Condition)
        << board.console();
    EXPECT_FALSE(board.monitor_halted()) << board.console();
    EXPECT_FALSE(board.fatal_entered());
}

TEST(Thumb, ARunStoppedAtAThumbMainGoesOnInThumbState) {
    Board board;
    board.load_elf(firmware_path("thumb_hello.elf"));
    board.reset();
    ASSERT_EQ(board.run_to(board.image().entry & ~1u, 1 * kSecond), Stop::Breakpoint) << board.console();
    EXPECT_TRUE(board.cpu().cpsr() & psr::kT) << "CPSR at main " << hex32(board.cpu().cpsr());
    EXPECT_EQ(board.run_until([&] { return board.console().ends_with(kThumbHelloOutput); }, 2 * kSecond),
              Stop::Condition)
        << board.console();
}

// Thumb code of its own, run from a Thumb start: a loop of two-byte instructions counts one
// instruction per two bytes (4 MCLK cycles each), and a SWI links to the instruction after it.
TEST(Thumb, TwoByteInstructionsCountAsInstructionsAndSwiLinksPastItself) {
    Board board;
    board.set_timing(TimingMode::Fixed);
    constexpr std::uint32_t kCode = 0x0c100000;
    board.device_write(0x01d80000, 0x38021);  // PLLCON: 64 MHz
    board.write16(kCode, 0x3001);             // adds r0, #1
    board.write16(kCode + 2, 0xe7fd);         // b .-2 (to the adds)
    board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
    board.cpu().branch_exchange(kCode | 1u);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(board.instructions(), 16000u) << "1 ms at 64 MHz, 4 cycles an instruction";
    EXPECT_TRUE(board.cpu().thumb());
    EXPECT_NEAR(double(board.cpu().r(0)), 8000.0, 1.0) << "one adds a pass of two instructions";

    board.write16(kCode + 4, 0xdf12);  // swi 0x12
    board.cpu().branch_exchange((kCode + 4) | 1u);
    ASSERT_EQ(board.run_to(0x08, 10 * kMillisecond), Stop::Breakpoint);
    EXPECT_EQ(hex32(board.cpu().banked_lr(0x13)), hex32(kCode + 6));
    EXPECT_FALSE(board.cpu().thumb()) << "exceptions are taken in ARM state";
}

// The image check on a listing of one instruction (objdump's format: address, encoding, mnemonic,
// operands, tab-separated), with a real image for its check of main.
TEST(ImageCheck, PassesArmV4TInstructionsOfBothStatesAndRejectsLaterOnes) {
    const struct {
        const char *line;
        bool passes;
    } cases[] = {
        // ARM state
        {" c100000:\te12fff1e \tbx\tlr", true},
        {" c100000:\t908ff100 \taddls\tpc, pc, r0, lsl #2", true},
        {" c100000:\t01b00001 \tmovseq\tr0, r1", true},
        {" c100000:\te0c10392 \tsmull\tr0, r1, r2, r3", true},
        {" c100000:\te9900006 \tldmib\tr0, {r1, r2}", true},
        {" c100000:\te1d320b2 \tldrh\tr2, [r3, #2]", true},
        {" c100000:\te10f0000 \tmrs\tr0, CPSR", true},
        {" c100000:\te7f000f0 \tudf\t#0", true},
        {" c100000:\t02020304 \t.word\t0x02020304", true},
        {" c100000:\te12fff33 \tblx\tr3", false},
        {" c100000:\t112fff33 \tblxne\tr3", false},
        {" c100000:\te16f1f12 \tclz\tr1, r2", false},
        {" c100000:\te1010382 \tsmlabb\tr1, r2, r3, r0", false},
        {" c100000:\te1c020d0 \tldrd\tr2, [r0]", false},
        {" c100000:\te6bf0f30 \trev\tr0, r0", false},
        {" c100000:\te3000000 \tmovw\tr0, #0", false},
        {" c100000:\tffffffff \t@ <UNDEFINED> instruction: 0xffffffff", false},
        // Thumb state
        {" c100000:\tb580      \tpush\t{r7, lr}", true},
        {" c100000:\td5fc      \tbpl.n\tc0ffff8 <main-0x8>", true},
        {" c100000:\tf001 fc37 \tbl\tc101878 <__sys_init_from_thumb>", true},
        {" c100000:\t4778      \tbx\tpc", true},
        {" c100000:\t46c0      \tnop\t\t\t@ (mov r8, r8)", true},
        {" c100000:\tc90c      \tldmia\tr1!, {r2, r3}", true},
        {" c100000:\t4252      \tnegs\tr2, r2", true},
        {" c100000:\t4798      \tblx\tr3", false},
        {" c100000:\tf7ff efd2 \tblx\tc0fff88 <a>", false},
        {" c100000:\tf7ff bfef \tb.w\tc0fff88 <a>", false},
        {" c100000:\te92d 4ff0 \tstmdb\tsp!, {r4, r5, r6, r7, r8, r9, sl, fp, lr}", false},
        {" c100000:\tbe00      \tbkpt\t0x0000", false},
        {" c100000:\tb2db      \tuxtb\tr3, r3", false},
        {" c100000:\tbf08      \tit\teq", false},
        {" c100000:\tbf00      \tnop", false},
        {" c100000:\t4608      \tmoveq\tr0, r1", false},
    };
    const fs::path listing = fs::temp_directory_path() / ("tarvo-check-" + std::to_string(getpid()) + ".lst");
    const fs::path script = fs::path(__FILE__).parent_path().parent_path().parent_path() / "cmake/check_image.sh";
    for (const auto &c : cases) {
        std::ofstream(listing) << "\n"
                               << firmware_path("thumb_hello.elf") << ":     file format elf32-littlearm\n\n"
                               << "0c100000 <main>:\n"
                               << c.line << "\n";
        CommandResult r = run_command("sh '" + script.string() + "' " + firmware_path("thumb_hello.elf") + " '" +
                                      listing.string() + "' 2>&1");
        EXPECT_EQ(r.status == 0, c.passes) << c.line << "\n" << r.output;
        if (!c.passes) {
            EXPECT_NE(r.output.find("instructions the ARM7TDMI does not have"), std::string::npos) << r.output;
        }
    }
    fs::remove(listing);
}

}  // namespace
}  // namespace tarvo::test
