// `tarvo-emu --gdb PORT`: the debug session around a front-end session.
#include <cstdio>
#include <optional>
#include <system_error>

#include "frontends/session.h"
#include "gdb/gdb_connection.h"
#include "gdb/gdb_stub.h"

namespace tarvo {

namespace {

// The exit status of a run that ended with the debugger: as a headless run would report it.
int ended_status(Session &session) {
    session.finish();
    if (auto status = session.ending_status())
        return *status;
    Board &board = session.board();
    return board.monitor_halted() || board.fatal_entered() ? session.stopped_status() : kExitOk;
}

}  // namespace

int run_gdb(Session &session, std::uint16_t port) {
    std::optional<GdbListener> listener;
    try {
        listener.emplace(port);
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "tarvo: %s\n", e.what());
        return kExitUsage;
    }
    Board &board = session.board();
    board.boot();
    std::fprintf(stderr, "tarvo: waiting for GDB on 127.0.0.1:%u (target remote 127.0.0.1:%u)\n", port, port);
    GdbConnection connection = listener->accept();
    switch (serve_gdb(board, session.end_time(), connection)) {
    case GdbEnding::Detached:
        std::fprintf(stderr, "tarvo: GDB detached; the run goes on\n");
        return run_headless(session);
    case GdbEnding::Killed:
    case GdbEnding::RunEnded: break;
    }
    return ended_status(session);
}

}  // namespace tarvo
