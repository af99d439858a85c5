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

std::uint8_t checksum(std::string_view payload) {
    unsigned sum = 0;
    for (char c : payload)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

std::string frame(std::string_view payload) {
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02x", checksum(payload));
    return "$" + std::string(payload) + "#" + sum;
}

}  // namespace

// ---- UniqueFd ---------------------------------------------------------------------------------

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// ---- GdbConnection ----------------------------------------------------------------------------

GdbConnection::GdbConnection(UniqueFd socket) : socket_(std::move(socket)) {}

// Reads what the socket has into the buffer; without `wait`, only if something is there.
bool GdbConnection::fill(bool wait) {
    if (closed_)
        return false;
    if (!wait) {
        pollfd p{socket_.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
    }
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(socket_.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    input_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<char> GdbConnection::next_byte() {
    if (read_at_ == input_.size()) {
        input_.clear();
        read_at_ = 0;
        if (!fill(true))
            return std::nullopt;
    }
    return input_[read_at_++];
}

void GdbConnection::write_all(std::string_view bytes) {
    while (!bytes.empty() && !closed_) {
        ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closed_ = true;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> GdbConnection::receive() {
    for (;;) {
        std::optional<char> c;
        do {
            c = next_byte();
        } while (c && *c != '$');
        std::string payload;
        while ((c = next_byte()) && *c != '#')
            payload.push_back(*c);
        auto high = next_byte();
        auto low = next_byte();
        if (!low)
            return std::nullopt;
        auto h = hex_digit(*high), l = hex_digit(*low);
        bool intact = h && l && (*h << 4 | *l) == checksum(payload);
        write_all(intact ? "+" : "-");
        if (intact)
            return payload;
    }
}

void GdbConnection::send(std::string_view payload) {
    const std::string packet = frame(payload);
    for (;;) {
        write_all(packet);
        std::optional<char> c;
        while ((c = next_byte()) && *c != '+' && *c != '-' && *c != '$') {
        }
        if (!c || *c == '+')
            return;
        if (*c == '$') {
            // A new packet without an acknowledgement: take it as one, keep the packet.
            --read_at_;
            return;
        }
    }
}

bool GdbConnection::interrupt_requested() {
    while (fill(false)) {
    }
    auto at = input_.find(kInterrupt, read_at_);
    if (at != std::string::npos) {
        input_.erase(at, 1);
        return true;
    }
    return closed_;
}

// ---- GdbListener ------------------------------------------------------------------------------

GdbListener::GdbListener(std::uint16_t port) : port_(port) {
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

GdbConnection GdbListener::accept() {
    int fd;
    do {
        fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(),
                                "accepting the debugger on 127.0.0.1:" + std::to_string(port_));
    UniqueFd client(fd);
    socket_ = UniqueFd();
    // Replies are small and each one is waited for: send them at once.
    int on = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return GdbConnection(std::move(client));
}

}  // namespace tarvo
