// The debugger's side of the wire: a listening socket on the loopback interface that takes one
// client, and the packet framing of the GDB remote protocol on that client's connection
// (`$payload#checksum`, `+`/`-` acknowledgements, the interrupt byte 0x03).
//
// Only the loopback interface is served: the stub reads and writes the whole board, so it must
// not be reachable from the network. Acknowledgements stay on for the whole session (no-ack
// mode is not offered); they cost nothing on the loopback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/hex.h"

namespace tarvo {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

class GdbConnection {
public:
    explicit GdbConnection(UniqueFd socket);

    // Waits for the next whole packet and returns its payload, acknowledged with `+`; a packet
    // with a wrong checksum is answered `-` and skipped (the debugger sends it again). Bytes
    // outside packets (acknowledgements, an interrupt while the target is halted) are dropped.
    // nullopt once the debugger has closed the connection.
    std::optional<std::string> receive();
    // Sends `payload` as a packet and waits for its acknowledgement, sending again on `-`.
    void send(std::string_view payload);
    // Whether the debugger asked to stop the running target (the interrupt byte) or went away;
    // never waits. Other bytes stay buffered for `receive`.
    bool interrupt_requested();
    bool closed() const { return closed_; }

private:
    std::optional<char> next_byte();
    bool fill(bool wait);
    void write_all(std::string_view bytes);

    UniqueFd socket_;
    std::string input_;  // received bytes, consumed up to read_at_
    std::size_t read_at_ = 0;
    bool closed_ = false;
};

// Listens on 127.0.0.1:port. Throws std::system_error ("cannot listen on 127.0.0.1:PORT: ...").
class GdbListener {
public:
    explicit GdbListener(std::uint16_t port);
    // Waits for the debugger to connect, then stops listening: one client per session.
    GdbConnection accept();

private:
    UniqueFd socket_;
    std::uint16_t port_;
};

}  // namespace tarvo
