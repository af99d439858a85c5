#include "app/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "formats/elf.h"
#include "gdb/gdb_connection.h"

namespace tarvo {

namespace {

constexpr std::size_t kChunk = 16 * 1024;
// What waits for a slow client before further bytes are dropped.
constexpr std::size_t kMaxUnsent = 1024 * 1024;

const char *uart_name(unsigned n) { return n == 0 ? "UART0" : "UART1"; }

// Whether `fd` has bytes (or its end) to read now; a regular file always has.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

// ---- Input: a file or standard input -------------------------------------------------------------

class SerialLinks::Input {
public:
    Input(unsigned uart, const std::filesystem::path &file) : uart_(uart), stdin_(is_stdin(file)) {
        name_ = stdin_ ? "standard input" : file.string();
        if (stdin_) {
            fd_ = UniqueFd(::dup(STDIN_FILENO));
        } else {
            fd_ = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            if (fd_.get() < 0)
                throw LoadError(name_ + ": cannot read the UART input: " + std::strerror(errno));
        }
        ended_ = fd_.get() < 0;  // a closed standard input has ended already
    }

    bool reads_stdin() const { return stdin_; }

    void poll(Board &board) {
        while (!ended_ && board.uart_pending(uart_) < kReadAhead && readable(fd_.get())) {
            char bytes[kChunk];
            std::size_t room = std::min(sizeof bytes, kReadAhead - board.uart_pending(uart_));
            ssize_t n = ::read(fd_.get(), bytes, room);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (n < 0)
                std::fprintf(stderr, "tarvo: %s: reading the UART input failed: %s\n", name_.c_str(),
                             std::strerror(errno));
            if (n <= 0) {
                ended_ = true;
                fd_ = UniqueFd();
                return;
            }
            board.receive(UartBytes{uart_, std::string(bytes, static_cast<std::size_t>(n))});
        }
    }

private:
    unsigned uart_;
    bool stdin_;
    std::string name_;
    UniqueFd fd_;
    bool ended_ = false;
};

// ---- Socket: one client at a time on 127.0.0.1 ----------------------------------------------------

class SerialLinks::Socket {
public:
    Socket(Board &board, unsigned uart, std::uint16_t port) : uart_(uart) {
        listener_ = listen_on_loopback(port);
        board.set_uart_listener(uart, [this](std::uint8_t byte) { queue_output(byte); });
        std::fprintf(stderr, "tarvo: %s on 127.0.0.1:%u (nc 127.0.0.1 %u)\n", uart_name(uart), port, port);
    }

    // Holds the board (and the host) until a client connects.
    void wait_for_client(std::uint16_t port) {
        std::fprintf(stderr, "tarvo: %s waits for a client on 127.0.0.1:%u\n", uart_name(uart_), port);
        while (client_.get() < 0) {
            pollfd ready{listener_.get(), POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                throw LoadError("--uart-tcp " + std::to_string(port) +
                                ": waiting for a client failed: " + std::strerror(errno));
            accept_clients();
        }
    }

    void poll(Board &board) {
        accept_clients();
        flush();
        receive(board);
        close_when_answered(board);
        heard_ = false;
    }

    void flush() {
        if (client_.get() >= 0)
            send_output();
    }

private:
    static UniqueFd listen_on_loopback(std::uint16_t port) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
            ::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(fd.get(), 4) < 0)
            throw LoadError("--uart-tcp " + std::to_string(port) +
                            ": cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        return fd;
    }

    // A second client is closed at once: the line has one other end.
    void accept_clients() {
        for (;;) {
            int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            if (client_.get() >= 0) {
                ::close(fd);
                continue;
            }
            client_ = UniqueFd(fd);
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    }

    // The client's bytes are read only as fast as the line takes them: TCP holds the rest. Its
    // end of input (a shutdown of its sending side, or a close) ends only the reading.
    void receive(Board &board) {
        while (client_.get() >= 0 && !client_done_ && board.uart_pending(uart_) < kReadAhead) {
            char bytes[kChunk];
            std::size_t room = std::min(sizeof bytes, kReadAhead - board.uart_pending(uart_));
            ssize_t n = ::recv(client_.get(), bytes, room, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (n < 0)
                return drop_client();
            if (n == 0) {
                client_done_ = true;
                return;
            }
            board.receive(UartBytes{uart_, std::string(bytes, static_cast<std::size_t>(n))});
        }
    }

    // A client that has sent all it will still gets the board's answer: the connection closes
    // once its bytes have all reached the line, everything the board sent is out, and the line
    // has been quiet for a whole poll period (the time the firmware has to answer the last byte).
    void close_when_answered(Board &board) {
        if (client_.get() >= 0 && client_done_ && board.uart_pending(uart_) == 0 && unsent_.empty() && !heard_)
            drop_client();
    }

    void queue_output(std::uint8_t byte) {
        if (client_.get() < 0)
            return;
        heard_ = true;
        if (unsent_.size() >= kMaxUnsent) {
            if (!overflow_reported_)
                std::fprintf(stderr, "tarvo: %s: the client does not read; what the board sends is dropped\n",
                             uart_name(uart_));
            overflow_reported_ = true;
            return;
        }
        unsent_.push_back(static_cast<char>(byte));
    }

    void send_output() {
        while (!unsent_.empty()) {
            char bytes[kChunk];
            std::size_t count = std::min(unsent_.size(), sizeof bytes);
            std::copy_n(unsent_.begin(), count, bytes);
            ssize_t n = ::send(client_.get(), bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (n < 0)
                return drop_client();
            unsent_.erase(unsent_.begin(), unsent_.begin() + n);
        }
    }

    void drop_client() {
        client_ = UniqueFd();
        unsent_.clear();
        overflow_reported_ = client_done_ = heard_ = false;
    }

    unsigned uart_;
    UniqueFd listener_, client_;
    std::deque<char> unsent_;
    bool overflow_reported_ = false;
    bool client_done_ = false;  // the client has sent all it will
    bool heard_ = false;        // the board sent the client something since the last poll
};

// ---- SerialLinks ----------------------------------------------------------------------------------

SerialLinks::SerialLinks(Board &board, const Options &options, bool stdin_to_uart0) : board_(board) {
    for (unsigned n = 0; n < 2; ++n) {
        auto file = options.uart_in[n];
        if (n == 0 && !file && stdin_to_uart0)
            file = "-";
        if (file)
            inputs_[n] = std::make_unique<Input>(n, *file);
        if (options.uart_tcp[n])
            sockets_[n] = std::make_unique<Socket>(board, n, *options.uart_tcp[n]);
    }
    for (unsigned n = 0; n < 2; ++n)
        if (sockets_[n] && options.uart_tcp_wait[n])
            sockets_[n]->wait_for_client(*options.uart_tcp[n]);
    poll();
}

SerialLinks::~SerialLinks() {
    board_.scheduler().cancel(poll_event_);
    for (unsigned n = 0; n < 2; ++n)
        if (sockets_[n]) {
            sockets_[n]->flush();  // what the board sent last
            board_.set_uart_listener(n, nullptr);
        }
}

void SerialLinks::poll() {
    for (unsigned n = 0; n < 2; ++n) {
        if (inputs_[n])
            inputs_[n]->poll(board_);
        if (sockets_[n])
            sockets_[n]->poll(board_);
    }
    if (std::any_of(inputs_.begin(), inputs_.end(), [](const auto &i) { return i != nullptr; }) ||
        std::any_of(sockets_.begin(), sockets_.end(), [](const auto &s) { return s != nullptr; }))
        poll_event_ = board_.scheduler().after(kPollPeriod, [this] { poll(); });
}

bool SerialLinks::reads_stdin() const {
    for (const auto &input : inputs_)
        if (input && input->reads_stdin())
            return true;
    return false;
}

}  // namespace tarvo
