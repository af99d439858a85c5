// tarvo-emu: runs a firmware image on the emulated S3CEV40 board.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/default_files.h"
#include "app/session.h"
#include "app/version.h"
#include "board/describe.h"
#include "formats/elf.h"
#include "ui/front_ends.h"

using namespace tarvo;

namespace {

// Both choose() and check_front_end() ask this, so the automatic choice and the refusal agree on
// when standard input is taken.
bool stdin_for_uart(const Options &o) { return uart_reads_stdin(o, 0) || uart_reads_stdin(o, 1); }

// Without a display, a terminal gets the terminal front end, unless standard input is a UART's:
// the terminal front end reads its keys from there.
FrontEnd choose(const Options &o) {
    if (o.front_end != FrontEnd::Automatic)
        return o.front_end;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set but empty counts as no display.
    if ((display && *display) || (wayland && *wayland))
        return FrontEnd::Window;
    // Both streams must be terminals: with standard output piped to another program, the choice
    // falls to Headless.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !stdin_for_uart(o))
        return FrontEnd::Terminal;
    return FrontEnd::Headless;
}

void check_front_end(const Options &o) {
    if (o.front_end == FrontEnd::Terminal && !o.gdb_port && stdin_for_uart(o))
        throw UsageError("--uart-in -: the terminal front end reads its keys from standard input; name a file "
                         "or use --uart-tcp");
}

void print_help() {
    DefaultFiles defaults = default_files();
    std::fputs(usage_text(), stdout);
    std::printf("The game: %s\nIts load map: %s\n", defaults.game_elf.c_str(), defaults.asset_map.c_str());
}

int run(Session &session) {
    const Options &options = session.options();
    // The debugger comes with a window or a terminal only when one is asked for.
    FrontEnd front_end =
        options.gdb_port && options.front_end == FrontEnd::Automatic ? FrontEnd::Headless : choose(options);
    if (options.gdb_port && front_end == FrontEnd::Headless)
        return run_gdb(session, *options.gdb_port);
    switch (front_end) {
    case FrontEnd::Window:
        return run_window(session);
    case FrontEnd::Terminal:
        return run_terminal(session);
    default:
        return run_headless(session);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    try {
        options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        options.front_end = choose(options);
        // choose() never picks the terminal by itself while a UART reads standard input, so what
        // this refuses is a terminal asked for by name.
        check_front_end(options);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tarvo: %s\n(tarvo-emu --help lists the options)\n", e.what());
        return kExitUsage;
    }
    // Help wins over version, and version over describe. All three return before a Session is
    // made, but after the option checks, so a usage error thrown above comes first.
    if (options.help) {
        print_help();
        return kExitOk;
    }
    if (options.version) {
        std::printf("tarvo-emu %s\n", version_text());
        return kExitOk;
    }
    if (options.describe) {
        Board board;
        std::fputs(describe_board(board).c_str(), stdout);
        return kExitOk;
    }
    try {
        // Built inside the try, so an exception from its constructor also becomes a message and an
        // exit code.
        Session session(options);
        int status = run(session);
        // A failed write turns success into a fault; a status other than kExitOk goes on to the
        // panel check.
        if (status == kExitOk && session.write_failed())
            return kExitFault;
        // A differing panel replaces every status but kExitFault: kExitOk becomes kExitMismatch,
        // while a fault stays a fault.
        return session.panel_differs() && status != kExitFault ? kExitMismatch : status;
    } catch (const LoadError &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        return kExitUsage;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception &e) {
        // Handlers are tried in order, so the broad one stays last, or it would also take any type
        // above that derives from std::exception.
        std::fprintf(stderr, "tarvo: emulator fault: %s\n", e.what());
        return kExitFault;
    }
}
