// Running a shell command from a test and collecting what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A test that needs a tool of the host: skipped where it is missing, but a failure when the
// environment says CI, where every tool the suite uses is installed.
#define SKIP_UNLESS_CI(message)                                                                                        \
    do {                                                                                                               \
        if (std::getenv("CI"))                                                                                         \
            FAIL() << message << " (CI is set, so the suite's tools must all be there)";                               \
        GTEST_SKIP() << message;                                                                                       \
    } while (0)

namespace tarvo::test {

struct CommandResult {
    int status;          // exit status, or -1 if it did not exit normally
    std::string output;  // its standard output (add 2>&1 to the command for standard error too)
};

inline CommandResult run_command(const std::string &command) {
    CommandResult r{-1, ""};
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            r.output.append(buffer, n);
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

}  // namespace tarvo::test
