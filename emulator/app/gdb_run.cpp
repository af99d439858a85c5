// `tarvo-emu --gdb PORT` without a window or a terminal: the debug session around a headless run.
#include <cstdio>
#include <optional>
#include <system_error>

#include "app/session.h"
#include "gdb/gdb_server.h"

namespace tarvo {

namespace {

constexpr auto kWaitForDebugger = std::chrono::milliseconds(100);
constexpr Time kRunSlice = 5 * kMillisecond;

// The exit status of a run that ended with the debugger: as a headless run would report it.
int ended_status(Session &session) {
    session.finish();
    if (auto status = session.ending_status())
        return *status;
    Board &board = session.board();
    return board.monitor_halted() || board.fatal_entered() ? session.stopped_status() : kExitOk;
}

// Serves the debugger until its session ends, or the run ends without one.
void serve(GdbServer &server, Session &session) {
    Board &board = session.board();
    while (!server.ending()) {
        server.poll(server.holds_board() ? kWaitForDebugger : std::chrono::milliseconds(0));
        if (server.holds_board() || server.ending())
            continue;
        if (!server.connected() && board.now() >= session.end_time())
            return;
        Time budget = server.connected() ? kRunSlice : std::min(kRunSlice, session.end_time() - board.now());
        if (!server.run(budget))
            return;
    }
}

}  // namespace

int run_gdb(Session &session, std::uint16_t port) {
    std::optional<GdbServer> server;
    try {
        server.emplace(session.board(), session.history(), port, session.end_time(), session.options().gdb_start);
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        return kExitUsage;
    }
    std::fprintf(stderr, "tarvo: waiting for GDB on 127.0.0.1:%u (target remote 127.0.0.1:%u)\n", port, port);
    serve(*server, session);
    if (server->ending() == GdbEnding::Detached) {
        std::fprintf(stderr, "tarvo: GDB detached; the run goes on\n");
        return run_headless(session);
    }
    return ended_status(session);
}

}  // namespace tarvo
