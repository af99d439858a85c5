// The emulator's own resources stay bounded whatever the firmware does: a firmware sweeping the
// whole address space where nothing is, for a second of board time (three whole sweeps), costs a fixed amount of
// memory and a few lines of warnings.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace tarvo::test
