/*
 * Carries GDB remote protocol packets over a TCP socket. GdbListener::accept() hands out a
 * GdbConnection, whose poll() reads what has arrived and passes it through take() to a state
 * machine that works byte by byte. Intact packets are acknowledged and queued for next_packet(),
 * while interrupt bytes set a flag for take_interrupt(). Replies go out through send(), which
 * keeps the last frame for resending. A failed read or write sets closed_, after which the
 * connection neither reads nor writes.
 */
#include "gdb/gdb_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarvo {

namespace {

constexpr char kInterrupt = '\x03';
// Limits each wait for room in the socket, not a whole send: progress starts a new wait.
constexpr int kSendPatienceMs = 10000;

// The sum of the bytes modulo 256: "OK" is 0x4f + 0x4b = 0x9a, so frame() makes "$OK#9a".
std::uint8_t checksum(std::string_view payload) {
    unsigned sum = 0;
    for (char c : payload)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

// The payload goes in unchanged, so characters the protocol reserves must already be escaped.
std::string frame(std::string_view payload) {
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02x", checksum(payload));
    return "$" + std::string(payload) + "#" + sum;
}

// A signal restarts the poll with the full wait. A hang-up counts as readable too, which lets the
// following recv() notice it.
bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(wait.count()));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

// ---- UniqueFd ---------------------------------------------------------------------------------

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    // Without this test, a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    // -1 marks an object that owns nothing, so the destructor leaves the descriptor to the caller.
    fd_ = -1;
    return fd;
}

// ---- GdbConnection ----------------------------------------------------------------------------

GdbConnection::GdbConnection(UniqueFd socket) : socket_(std::move(socket)) {}

void GdbConnection::poll(std::chrono::milliseconds wait) {
    if (closed_ || !readable(socket_.get(), wait))
        return;
    // What is there now, in pieces of a fixed size: the framing keeps no more than it must.
    char buffer[4096];
    do {
        ssize_t n;
        do {
            // Only readable() may wait; MSG_DONTWAIT makes the loop end with EAGAIN once the
            // socket is drained.
            n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // 0 means the client closed its side; other errors are treated the same way.
        if (n <= 0) {
            closed_ = true;
            return;
        }
        take({buffer, static_cast<std::size_t>(n)});
    } while (!closed_);
}

void GdbConnection::take(std::string_view bytes) {
    for (char c : bytes)
        take_byte(c);
}

void GdbConnection::take_byte(char c) {
    switch (state_) {
    case State::Between:
        // State from the previous packet is cleared here, so a damaged one leaves nothing behind.
        if (c == '$') {
            payload_.clear();
            too_long_ = false;
            sum_ = 0;
            state_ = State::Payload;
        } else if (c == kInterrupt) {
            interrupt_ = true;
        } else if (c == '-' && !last_sent_.empty()) {
            // Only the latest reply can be resent, and before the first send() there is none.
            write_all(last_sent_);
        }
        // `+` and anything else between packets needs nothing.
        return;
    case State::Payload:
        if (c == '#') {
            state_ = State::Checksum1;
            return;
        }
        // Bytes beyond kMaxPayload still enter the sum, so an overlong packet can pass its
        // checksum and be reported as too long.
        sum_ += static_cast<unsigned char>(c);
        if (payload_.size() < kMaxPayload)
            payload_.push_back(c);
        else
            too_long_ = true;
        return;
    case State::Checksum1:
        // 0x100 stands for a character that is no hex digit; the high_ < 16 test then rejects the
        // packet.
        high_ = hex_digit(c).value_or(0x100);
        state_ = State::Checksum2;
        return;
    case State::Checksum2:
        state_ = State::Between;
        // For "OK" followed by "9a", 9 << 4 | 10 is 0x9a and matches the sum's low byte.
        if (auto low = hex_digit(c); low && high_ < 16 && (high_ << 4 | *low) == (sum_ & 0xff))
            finish_packet();
        else if (acknowledging_)
            write_all("-");
        return;
    }
}

void GdbConnection::finish_packet() {
    // Set before the queue check, so a packet dropped for lack of room still shows that a debugger
    // is talking.
    spoke_ = true;
    if (packets_.size() >= kMaxQueued)
        return;  // unacknowledged: the client sends it again
    if (acknowledging_)
        write_all("+");
    packets_.push_back({too_long_ ? std::string() : std::move(payload_), too_long_});
    // A moved-from string has unspecified contents, hence the explicit clear.
    payload_.clear();
}

std::optional<GdbPacket> GdbConnection::next_packet() {
    if (packets_.empty())
        return std::nullopt;
    GdbPacket packet = std::move(packets_.front());
    packets_.pop_front();
    return packet;
}

void GdbConnection::send(std::string_view payload) {
    last_sent_ = frame(payload);
    write_all(last_sent_);
}

bool GdbConnection::take_interrupt() {
    bool asked = interrupt_;
    // Several interrupt bytes between two calls count as one request.
    interrupt_ = false;
    return asked;
}

void GdbConnection::write_all(std::string_view bytes) {
    // Without a socket nothing is written, so take() can run on its own.
    while (!bytes.empty() && !closed_ && socket_.get() >= 0) {
        // MSG_NOSIGNAL turns a write to a vanished client into an error instead of a SIGPIPE,
        // which would end the process by default.
        ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that reads nothing is given up after a while, rather than waited for.
            pollfd p{socket_.get(), POLLOUT, 0};
            if (::poll(&p, 1, kSendPatienceMs) > 0)
                continue;
        }
        // Also reached when the wait for room fails, with n still negative.
        if (n <= 0) {
            closed_ = true;
            return;
        }
        // send() may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// ---- GdbListener ------------------------------------------------------------------------------

GdbListener::GdbListener(std::uint16_t port) : port_(port) {
    // Reads errno when called, so it must directly follow the failing call. The throw leaves the
    // constructor, and socket_ closes whatever was opened.
    auto fail = [port] {
        throw std::system_error(errno, std::generic_category(), "cannot listen on 127.0.0.1:" + std::to_string(port));
    };
    socket_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_.get() < 0)
        fail();
    // A port left in TIME_WAIT by the previous session can be taken again; a port with a live
    // listener still cannot.
    int on = 1;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        ::listen(socket_.get(), 1) < 0)
        fail();
}

std::optional<GdbConnection> GdbListener::accept(std::chrono::milliseconds wait) {
    if (!readable(socket_.get(), wait))
        return std::nullopt;
    int fd;
    do {
        fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;  // the client gave up before it was taken
    // Owned from here on, so every way out closes the descriptor or passes it on.
    UniqueFd client(fd);
    // Replies are small and each one is waited for: send them at once.
    int on = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return GdbConnection(std::move(client));
}

}  // namespace tarvo
