// The debugger's side of the wire: a listening socket on the loopback interface, and the packet
// framing of the GDB remote protocol on a client's connection (`$payload#checksum`, `+`/`-`
// acknowledgements, the interrupt byte 0x03).
//
// Only the loopback interface is served: the stub reads and writes the whole board, so it must
// not be reachable from the network. Acknowledgements stay on for the whole session (no-ack
// mode is not offered); they cost nothing on the loopback.
//
// Nothing here ever waits for the client longer than asked: bytes are taken as they come and
// framed one at a time, so an interrupt byte is seen whenever it arrives (while the target
// runs, while it steps, between packets). Memory stays bounded whatever the client sends: a
// packet longer than kMaxPayload is taken as too long (its bytes are not kept), and at most
// kMaxQueued whole packets wait for their turn; more are dropped unacknowledged, which makes a
// debugger send them again.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/hex.h"

namespace tarvo {

// The largest packet taken (the PacketSize the stub announces).
inline constexpr std::size_t kMaxPayload = 0x1000;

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

// A packet as received: its payload, or that it was longer than kMaxPayload.
struct GdbPacket {
    std::string payload;
    bool too_long = false;
};

class GdbConnection {
public:
    static constexpr std::size_t kMaxQueued = 4;

    explicit GdbConnection(UniqueFd socket);

    // Takes what the client has sent, waiting up to `wait` for the first byte.
    void poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The next whole packet with an intact checksum (already acknowledged), if one has come.
    std::optional<GdbPacket> next_packet();
    // Sends `payload` as a packet; it is sent again each time the client answers `-`.
    void send(std::string_view payload);
    // Whether the interrupt byte came since the last call (taken once).
    bool take_interrupt();
    // No more `+` for packets received, nor `-` for damaged ones (after QStartNoAckMode).
    void stop_acknowledging() { acknowledging_ = false; }
    bool closed() const { return closed_; }
    // Whether the client ever sent a packet with an intact checksum: only then is it a debugger.
    bool spoke() const { return spoke_; }
    int fd() const { return socket_.get(); }

    // Frames `bytes` as if they had been received (the socket-free half, for tests and fuzzing).
    void take(std::string_view bytes);

private:
    enum class State { Between, Payload, Checksum1, Checksum2 };
    void take_byte(char c);
    void finish_packet();
    void write_all(std::string_view bytes);

    UniqueFd socket_;
    bool closed_ = false, spoke_ = false, interrupt_ = false, acknowledging_ = true;
    State state_ = State::Between;
    std::string payload_;
    bool too_long_ = false;
    unsigned sum_ = 0, high_ = 0;
    std::deque<GdbPacket> packets_;
    std::string last_sent_;
};

// Listens on 127.0.0.1:port. Throws std::system_error ("cannot listen on 127.0.0.1:PORT: ...").
class GdbListener {
public:
    explicit GdbListener(std::uint16_t port);
    // A client that connected within `wait`, if any.
    std::optional<GdbConnection> accept(std::chrono::milliseconds wait);
    int fd() const { return socket_.get(); }
    std::uint16_t port() const { return port_; }

private:
    UniqueFd socket_;
    std::uint16_t port_;
};

}  // namespace tarvo
