// The emulator's own resources stay bounded whatever the firmware does: a firmware sweeping the
// whole address space where nothing is, for a second of board time (three whole sweeps), costs a fixed amount of
// memory and a few lines of warnings; a console that never stops talking keeps only its latest bytes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "core/address_map.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

struct Child {
    int status;
    long max_rss_kb;
    std::string err;
};

// Runs the emulator with `args`, its standard error to a file, and measures its peak memory.
Child run_emulator(const std::string &args) {
    char err_path[] = "/tmp/tarvo-bounds-XXXXXX";
    int fd = mkstemp(err_path);
    close(fd);
    std::string command = std::string(TARVO_EMULATOR) + " " + args + " >/dev/null 2>" + err_path;
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Child child{WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, ""};
    if (FILE *f = std::fopen(err_path, "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            child.err.append(buffer, n);
        std::fclose(f);
    }
    std::remove(err_path);
    return child;
}

// AddressSanitizer's shadow memory and quarantine come on top of the emulator's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMaxRssKb = 1024 * 1024;
#else
constexpr long kMaxRssKb = 200 * 1024;
#endif

TEST(Bounds, ASweepOfTheEmptyAddressSpaceKeepsMemoryAndWarningsBounded) {
    Child c = run_emulator("--headless --elf " + firmware_path("sweep.elf") + " --run-for 1s");
    EXPECT_EQ(c.status, 0) << c.err.substr(0, 2000);
    EXPECT_LT(c.max_rss_kb, kMaxRssKb) << "peak memory";
    EXPECT_LT(c.err.size(), 64u * 1024) << "standard error";
    EXPECT_NE(c.err.find("no memory there"), std::string::npos) << c.err.substr(0, 2000);
}

// Semihosting writes of the whole RAM, three in a row: 24 MiB through the console in a moment
// of board time. The sink hears every byte; the board keeps only the latest.
TEST(Bounds, TheConsoleKeepsItsLatestBytesAndStreamsEveryByteToItsSink) {
    constexpr std::uint32_t kCode = 0x0c100000, kBlock = 0x0c200000;
    constexpr std::uint32_t kRamEnd = map::kRamBase + map::kRamSize;
    const std::string last = "the last bytes of RAM\n";
    Board board;
    board.set_semihosting(true);
    std::size_t heard = 0;
    board.set_console_sink([&](std::uint8_t) { ++heard; });
    // mov r4, #3; 1: mov r0, #5 (SYS_WRITE); mov r1, r5; swi 0x123456; subs r4, r4, #1; bne 1b; b .
    std::uint32_t at = kCode;
    for (std::uint32_t word :
         {0xe3a04003u, 0xe3a00005u, 0xe1a01005u, 0xef123456u, 0xe2544001u, 0x1afffffau, 0xeafffffeu})
        board.write32(at, word), at += 4;
    board.write32(kBlock, 1);  // standard output, the whole RAM
    board.write32(kBlock + 4, map::kRamBase);
    board.write32(kBlock + 8, map::kRamSize);
    board.write_bytes(kRamEnd - static_cast<std::uint32_t>(last.size()), {last.begin(), last.end()});
    board.cpu().set_cpsr(psr::kSvc | psr::kMasks);
    board.cpu().set_pc(kCode);
    board.cpu().set_r(5, kBlock);
    board.run_for(1 * kMillisecond);
    EXPECT_EQ(board.console_sent(), 3 * std::size_t{map::kRamSize});
    EXPECT_EQ(heard, board.console_sent()) << "bytes the sink heard";
    EXPECT_LE(board.console().size(), 2 * ConsoleWindow::kKept) << "bytes kept";
    EXPECT_GE(board.console().size(), ConsoleWindow::kKept) << "bytes kept";
    EXPECT_TRUE(board.console().ends_with(last)) << "the latest bytes are kept";
}

}  // namespace
}  // namespace tarvo::test
