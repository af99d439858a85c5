// A debug session on a port: the listening socket, the debugger's connection and the stub,
// served without ever blocking the board's front end for longer than it asks, so a window or
// a terminal stays responsive while the debugger holds the board.
//
// Listening goes on until a real debugger session ends: a connection that closes without ever
// sending a packet with an intact checksum (a port scan, a stray client) is dropped and the next
// one is awaited. The session ends when the debugger detaches, kills the target, the run reaches
// its end time, or a debugger that spoke goes away (a kill when the stub started the target, a
// detach when it attached to a running board). After that nothing listens any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "board/board.h"
#include "gdb/gdb_connection.h"
#include "gdb/gdb_start.h"
#include "gdb/gdb_stub.h"

namespace tarvo {

class GdbServer {
public:
    // Listens on 127.0.0.1:port (throws std::system_error) and puts the board where `start`
    // says.
    GdbServer(Board &board, History &history, std::uint16_t port, Time end, GdbStart start);

    // Serves what came: a debugger connecting, its packets while the target is stopped, the
    // interrupt byte. Waits up to `wait` for something to come while there is nothing to do.
    void poll(std::chrono::milliseconds wait);
    // Whether the board waits for the debugger (the target is stopped, or no debugger has come
    // yet to a board that starts halted).
    bool holds_board() const { return !ending_ && held_; }
    // Runs the board for at most `budget`: the target as the debugger resumed it, or the board
    // on its own while no debugger is there. False when the board did not run to the budget's
    // end for a reason of its own (the monitor parked it).
    bool run(Time budget);
    // Whether a debugger is connected now.
    bool connected() const { return connection_.has_value(); }
    std::optional<GdbEnding> ending() const { return ending_; }
    std::uint16_t port() const { return port_; }
    // Packets answered in this session.
    std::uint64_t packets() const { return stub_ ? stub_->packets() : 0; }

private:
    void connect(GdbConnection connection);
    void answer_packets();
    void end(GdbEnding ending);

    Board &board_;
    History &history_;
    Time end_;
    std::uint16_t port_;
    std::optional<GdbListener> listener_;
    std::optional<GdbConnection> connection_;
    std::optional<GdbStub> stub_;
    bool held_;
    bool attached_ = false;  // the debugger came to a running board
    std::optional<GdbEnding> ending_;
};

}  // namespace tarvo
