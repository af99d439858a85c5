// tarvo-emu: runs a firmware image on the emulated S3CEV40 board.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/elf.h"
#include "frontends/session.h"

using namespace tarvo;

namespace {

// An explicit choice wins. Otherwise a non-empty display variable means the window, and the
// terminal needs both standard input and output to be terminals, so a piped run is headless.
FrontEnd choose(FrontEnd asked) {
    if (asked != FrontEnd::Automatic)
        return asked;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland))
        return FrontEnd::Window;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        return FrontEnd::Terminal;
    return FrontEnd::Headless;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    try {
        options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tarvo: %s\n%s", e.what(), usage_text());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usage_text(), stdout);
        return kExitOk;
    }
    try {
        // Built inside the try, so a file that fails to load ends with kExitUsage and not as an
        // emulator fault.
        Session session(options);
        // Tested before the front end is chosen: with --gdb the front-end options have no effect.
        if (options.gdb_port)
            return run_gdb(session, *options.gdb_port);
        switch (choose(options.front_end)) {
        case FrontEnd::Window: return run_window(session);
        case FrontEnd::Terminal: return run_terminal(session);
        default: return run_headless(session);
        }
    } catch (const LoadError &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        // UsageError is a std::runtime_error, so its handler must stay above the one for
        // std::exception, or bad options would exit with kExitFault.
        return kExitUsage;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvo: emulator fault: %s\n", e.what());
        return kExitFault;
    }
}
