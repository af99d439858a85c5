// The host's side of the board's serial lines: the files or standard input that --uart-in and
// --uart-in1 name, and the TCP ports of --uart-tcp and --uart-tcp1 (127.0.0.1 only, one client
// at a time, a raw byte stream both ways).
//
// Nothing here ever waits: poll() takes what the host has at that moment and hands it to the
// board at the board's present time, through Board::uart_receive. A file is read ahead only as
// far as the line needs (at most kReadAhead bytes wait on the board's side), so a file of any
// size is fed in at the line's full rate, and the same file gives the same board times on every
// run; standard input, a pipe and a socket give what has come so far. Bytes leaving a UART
// with a socket go to its client; while none is connected they are dropped, as on a line with
// nothing plugged in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "board.h"
#include "frontends/options.h"

namespace tarvo {

class SerialLinks {
public:
    // Bytes a source keeps queued ahead of the line, at most.
    static constexpr std::size_t kReadAhead = 64 * 1024;

    // Opens the inputs and listens on the ports the options name; UART0 reads standard input
    // when `stdin_to_uart0` and no other input is named for it. Throws LoadError naming the
    // file or the port that failed.
    SerialLinks(Board &board, const Options &options, bool stdin_to_uart0);
    ~SerialLinks();
    SerialLinks(const SerialLinks &) = delete;
    SerialLinks &operator=(const SerialLinks &) = delete;

    // Moves what the host has for the board onto its lines, and what the board sent to the
    // sockets' clients; takes and drops clients.
    void poll();
    bool reads_stdin() const;

private:
    class Input;
    class Socket;
    Board &board_;
    std::array<std::unique_ptr<Input>, 2> inputs_;
    std::array<std::unique_ptr<Socket>, 2> sockets_;
};

}  // namespace tarvo
