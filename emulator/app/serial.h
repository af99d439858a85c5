// The host's side of the board's serial lines: the files or standard input that --uart-in and
// --uart-in1 name, and the TCP ports of --uart-tcp and --uart-tcp1 (127.0.0.1 only, one client
// at a time, a raw byte stream both ways).
//
// Nothing here ever waits: every kPollPeriod of board time (whatever front end runs the board,
// a debugger's too) the links take what the host has at that moment and hand it to the board at
// that board time, through Board::uart_receive. A file is read ahead only as
// far as the line needs (at most kReadAhead bytes wait on the board's side), so a file of any
// size is fed in at the line's full rate, and the same file gives the same board times on every
// run; standard input, a pipe and a socket give what has come so far. Bytes leaving a UART
// with a socket go to its client; while none is connected they are dropped, as on a line with
// nothing plugged in. A client that ends its sending side (as `nc -N` does) still gets what
// the board sends: its connection closes once its bytes are all on the line, the board's
// answer has gone out to it and the line has been quiet for a poll period.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/options.h"
#include "board/board.h"

namespace tarvo {

class SerialLinks {
public:
    // Bytes a source keeps queued ahead of the line, at most.
    static constexpr std::size_t kReadAhead = 64 * 1024;
    static constexpr Time kPollPeriod = 10 * kMillisecond;

    // Opens the inputs and listens on the ports the options name, and takes the first bytes at
    // the board's present time; UART0 reads standard input when `stdin_to_uart0` and no other
    // input is named for it. Throws LoadError naming the file or the port that failed.
    SerialLinks(Board &board, const Options &options, bool stdin_to_uart0);
    // Sends the sockets' clients what the board sent last.
    ~SerialLinks();
    SerialLinks(const SerialLinks &) = delete;
    SerialLinks &operator=(const SerialLinks &) = delete;

    bool reads_stdin() const;

private:
    class Input;
    class Socket;
    // Moves what the host has for the board onto its lines, and what the board sent to the
    // sockets' clients; takes and drops clients; comes again kPollPeriod later.
    void poll();

    Board &board_;
    Scheduler::EventId poll_event_ = 0;
    std::array<std::unique_ptr<Input>, 2> inputs_;
    std::array<std::unique_ptr<Socket>, 2> sockets_;
};

}  // namespace tarvo
