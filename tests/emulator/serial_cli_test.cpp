// The serial lines, semihosting and the clean ends from the command line: the echo image's
// round trip over an input script, a file, standard input and a TCP client; the exit statuses
// a semihosting image gives the shell; main returning; SIGTERM in the middle of a run.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "command.h"
#include "formats/png.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// ---- Options ----------------------------------------------------------------------------------

TEST(SerialOptions, EachUartTakesAnInputAndAPort) {
    Options o = parse_options(
        {"--uart-in", "in.txt", "--uart-in1=-", "--uart-tcp", "5000", "--uart-tcp1=5001", "--semihosting"});
    EXPECT_EQ(o.uart_in[0], fs::path("in.txt"));
    EXPECT_TRUE(uart_reads_stdin(o, 1));
    EXPECT_FALSE(uart_reads_stdin(o, 0));
    EXPECT_EQ(o.uart_tcp[0], 5000);
    EXPECT_EQ(o.uart_tcp[1], 5001);
    EXPECT_TRUE(o.semihosting);
    EXPECT_FALSE(parse_options({}).semihosting) << "off by default";
}

TEST(SerialOptions, ConflictsAndBadPortsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--uart-in", "-", "--uart-in1", "-"},
         "--uart-in and --uart-in1 both name standard input: one UART can read it"},
        {{"--uart-tcp", "5000", "--uart-tcp1", "5000"},
         "--uart-tcp and --uart-tcp1 both name port 5000: each UART needs its own"},
        {{"--uart-tcp1", "5000", "--gdb", "5000"}, "--uart-tcp1 and --gdb both name port 5000: each needs its own"},
        {{"--uart-tcp", "0"}, "--uart-tcp: `0` is not a port (a whole number from 1 to 65535)"},
        {{"--uart-tcp1", "x"}, "--uart-tcp1: `x` is not a port (a whole number from 1 to 65535)"},
        {{"--uart-in="}, "--uart-in needs a file"},
        {{"--semihosting=yes"}, "--semihosting takes no value"},
    };
    for (const auto &c : cases) {
        try {
            parse_options(c.args);
            ADD_FAILURE() << "accepted: " << c.args.at(0);
        } catch (const UsageError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// ---- Runs ---------------------------------------------------------------------------------------

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// A folder of its own per test.
class SerialCli : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path file(const char *name, const std::string &content) const {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A headless run of `image` with these options; standard error comes with the output. The
    // input is there from the first moment, so the images must have their UART ready before its
    // first character has come in: the monitor's start-up outruns it only under the fixed timing
    // (under the board's, it runs from the flash at 8 MHz, as on the board).
    CommandResult run(const char *image, const std::string &args) {
        return run_command(std::string(TARVO_EMULATOR) + " --headless --timing fixed --elf " + firmware_path(image) +
                           " " + args + " 2>&1");
    }
    // Only standard output: the console.
    CommandResult console_of(const char *image, const std::string &args) {
        return run_command(std::string(TARVO_EMULATOR) + " --headless --timing fixed --elf " + firmware_path(image) +
                           " " + args + " 2>/dev/null");
    }

    fs::path dir = fs::temp_directory_path() / ("tarvo-serial-" + std::to_string(::getpid()));
};

TEST_F(SerialCli, TheEchoComesBackOverAScript) {
    fs::path script = file("echo.in", "1 uart \"hello, board\\r\\n\"\n20ms uart \"# and more\\x21\"\n");
    CommandResult r = console_of("serial_echo.elf", "--run-for 50ms --input " + quoted(script));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "hello, board\r\n# and more!");
}

// Longer than what the file is read ahead by, so it is read in several pieces, none lost.
TEST_F(SerialCli, TheEchoComesBackOverAFileAndOverStandardInput) {
    std::string text;
    for (int line = 0; text.size() < 100 * 1024; ++line)
        text += "line " + std::to_string(line) + " of the file fed to UART0\n";
    fs::path in = file("echo.txt", text);
    CommandResult from_file = console_of("serial_echo.elf", "--run-for 10s --uart-in " + quoted(in));
    EXPECT_EQ(from_file.status, 0);
    EXPECT_TRUE(from_file.output == text) << from_file.output.size() << " bytes of " << text.size() << " came back";
    CommandResult from_stdin = console_of("serial_echo.elf", "--run-for 10s --uart-in - < " + quoted(in));
    EXPECT_EQ(from_stdin.status, 0);
    EXPECT_TRUE(from_stdin.output == text) << from_stdin.output.size() << " bytes of " << text.size() << " came back";
}

TEST_F(SerialCli, ABadUartInputOrPortEndsWithStatusTwo) {
    int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--uart-in /nonexistent/in.txt", "/nonexistent/in.txt: cannot read the UART input: No such file or directory"},
        {"--uart-in " + dir.string(), dir.string() + ": cannot read the UART input: it is a folder"},
        {"--uart-tcp " + port,
         "--uart-tcp " + port + ": cannot listen on 127.0.0.1:" + port + ": Address already in use"},
        {"--terminal --uart-in -", "--uart-in -: the terminal front end reads its keys from standard input"},
    };
    for (const auto &c : cases) {
        CommandResult r = run_command(std::string(TARVO_EMULATOR) + " --run-for 10ms --elf " +
                                      firmware_path("serial_echo.elf") + " " + c.args + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
    ::close(taken);
}

// ---- Semihosting and main's return --------------------------------------------------------------

TEST_F(SerialCli, TheFirmwaresStatusComesBackToTheShell) {
    struct Case {
        const char *input;  // the first byte picks the image's case
        bool semihosting;
        int status;
        const char *output;  // expected in what the run printed
    };
    const Case cases[] = {
        {"x", true, 0, ""},         // SYS_EXIT, application exit
        {"f", true, 1, ""},         // SYS_EXIT, another reason
        {"e", true, 42, ""},        // SYS_EXIT_EXTENDED
        {"t", true, 5, ""},         // from Thumb state
        {"w", true, 0, "abcde\n"},  // the writes, and every bad call answered -1
        {"kA", true, 65, ""},       // SYS_READC
        {"c", true, 0, ""},         // SYS_CLOCK and SYS_TIME in board time
        {"r", true, 7, "tarvo: main returned r0 = 7\n"},
        {"n", true, 1, "tarvo: main returned r0 = 256\n"},  // a failure never reads as success
        {"r", false, 0, "tarvo: main returned r0 = 7\n"},
        {"x", false, 3, "monitor: unexpected exception SWI"},  // the SWI is the firmware's own
    };
    for (const auto &c : cases) {
        fs::path in = file("command.txt", c.input);
        CommandResult r = run("semihosting.elf", std::string("--run-for 2s --uart-in ") + quoted(in) +
                                                     (c.semihosting ? " --semihosting" : ""));
        EXPECT_EQ(r.status, c.status) << c.input << (c.semihosting ? " with" : " without") << " semihosting\n"
                                      << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.input << "\n" << r.output;
    }
}

TEST_F(SerialCli, ReadcReadsStandardInputWhenNoUartInputIsNamed) {
    fs::path in = file("command.txt", "kB");
    CommandResult r = run("semihosting.elf", "--run-for 2s --semihosting < " + quoted(in));
    EXPECT_EQ(r.status, 66) << r.output;
}

// ---- A child run with its own pipes: the TCP client and the signals -----------------------------

// The emulator as a child process, its standard output and error on pipes read as they come.
class Child {
public:
    explicit Child(const std::vector<std::string> &args) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            std::vector<char *> argv{const_cast<char *>(TARVO_EMULATOR)};
            for (const auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TARVO_EMULATOR, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    // Reads both streams until `done` holds or both have ended; whether `done` held. `done` is
    // looked at again at least every 10 ms, for conditions outside the streams; a child that
    // neither ends nor gets there in kPatience is given up on.
    bool read_until(const std::function<bool()> &done) {
        constexpr int kPatience = 6000;  // times 10 ms
        for (int k = 0; !done(); ++k) {
            pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            if ((fds_[0] < 0 && fds_[1] < 0) || k == kPatience)
                return false;
            ::poll(p, 2, 10);
            for (int k = 0; k < 2; ++k)
                if (p[k].revents)
                    read_from(k);
        }
        return true;
    }
    // Sends `signal`, reads both streams to their end and returns the exit status.
    int end_with(int signal) {
        ::kill(pid_, signal);
        read_until([] { return false; });
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out, err;

private:
    void read_from(int k) {
        char bytes[4096];
        ssize_t n = ::read(fds_[k], bytes, sizeof bytes);
        if (n <= 0) {
            ::close(fds_[k]);
            fds_[k] = -1;
            return;
        }
        (k == 0 ? out : err).append(bytes, static_cast<std::size_t>(n));
    }
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
};

std::uint16_t free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// A client socket connected to 127.0.0.1:`port`, or -1.
int connect_to(const std::string &port) {
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

// With `,wait` the board starts only once a client is there, so the client hears the banner the
// firmware prints first.
TEST_F(SerialCli, APortThatWaitsHoldsTheBoardUntilAClientConnects) {
    const std::string port = std::to_string(free_port());
    Child emulator({"--headless", "--run-for", "100000", "--uart-tcp", port + ",wait"});
    ASSERT_TRUE(emulator.read_until([&] { return emulator.err.find("waits for a client") != std::string::npos; }))
        << emulator.err;
    int client = connect_to(port);
    ASSERT_GE(client, 0) << std::strerror(errno);
    std::string heard;
    while (heard.find("Tarvo Firmware") == std::string::npos) {
        char bytes[256];
        ssize_t n = ::recv(client, bytes, sizeof bytes, 0);
        if (n <= 0)
            break;
        heard.append(bytes, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(heard.rfind("*******", 0), 0u) << "the banner from its first byte: " << heard;
    ::close(client);
    EXPECT_EQ(emulator.end_with(SIGTERM), 143) << emulator.err;
}

TEST_F(SerialCli, TheEchoComesBackOverTheTcpPortAndSigtermEndsTheRunWith143) {
    const std::string port = std::to_string(free_port());
    Child emulator({"--headless", "--timing", "fixed", "--elf", firmware_path("serial_echo.elf"), "--run-for", "100000",
                    "--uart-tcp", port});
    ASSERT_TRUE(emulator.read_until([&] {
        return emulator.err.find("UART0 on 127.0.0.1:" + port) != std::string::npos;
    })) << emulator.err;
    int client = connect_to(port);
    ASSERT_GE(client, 0) << std::strerror(errno);
    const std::string text = "ping over the socket\n";
    ASSERT_EQ(::send(client, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    std::string back;
    while (back.size() < text.size()) {
        char bytes[256];
        ssize_t n = ::recv(client, bytes, sizeof bytes, 0);
        if (n <= 0)
            break;
        back.append(bytes, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(back, text);
    ::close(client);
    EXPECT_EQ(emulator.end_with(SIGTERM), 143) << emulator.err;
    EXPECT_EQ(emulator.out, text) << "the console has the echo too";
    EXPECT_NE(emulator.err.find("tarvo: stopped by SIGTERM"), std::string::npos) << emulator.err;
}

// The client sends its bytes and shuts its sending side, as `nc -N` does: the whole echo still
// comes back, and then the emulator closes the connection.
TEST_F(SerialCli, AClientThatShutsItsSendingSideGetsTheWholeEchoAndThenTheEnd) {
    const std::string port = std::to_string(free_port());
    // The client may send before the board has left its monitor (see run() above).
    Child emulator({"--headless", "--timing", "fixed", "--elf", firmware_path("serial_echo.elf"), "--run-for", "100000",
                    "--uart-tcp", port});
    ASSERT_TRUE(emulator.read_until([&] {
        return emulator.err.find("UART0 on 127.0.0.1:" + port) != std::string::npos;
    })) << emulator.err;
    int client = connect_to(port);
    ASSERT_GE(client, 0) << std::strerror(errno);
    timeval patience{60, 0};  // a client left waiting fails the test instead of hanging it
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string text;
    for (int k = 0; text.size() < 2000; ++k)
        text += "byte " + std::to_string(text.size()) + " of line " + std::to_string(k) + "\n";
    text.resize(2000);
    ASSERT_EQ(::send(client, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    std::string back;
    ssize_t n;
    char bytes[4096];
    while ((n = ::recv(client, bytes, sizeof bytes, 0)) > 0)
        back.append(bytes, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "the connection ends once the echo is out: " << std::strerror(errno);
    EXPECT_EQ(back.size(), text.size()) << "echoed bytes that came back";
    EXPECT_TRUE(back == text);
    ::close(client);
    EXPECT_EQ(emulator.end_with(SIGTERM), 143) << emulator.err;
}

// A WAV file is whole when its sizes agree with its length.
bool complete_wav(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    return bytes.size() >= 44 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(36, 4, "data") == 0 &&
           word(4) == bytes.size() - 8 && word(40) == bytes.size() - 44;
}

// The game plays once key 1 has started it: the signal comes while the WAV file is growing.
TEST_F(SerialCli, SigtermMidRunLeavesAWholeWavAndPngAndStatus143) {
    const fs::path wav = dir / "run.wav", png = dir / "run.png";
    fs::path script = file("start.in", "100 press key1\n200 release key1\n");
    Child game({"--headless", "--run-for", "100000", "--input", script.string(), "--wav", wav.string(), "--screenshot",
                png.string()});
    ASSERT_TRUE(game.read_until([&] {
        std::error_code ec;
        auto size = fs::file_size(wav, ec);
        return !ec && size > 64 * 1024;
    })) << game.err;
    EXPECT_EQ(game.end_with(SIGTERM), 143) << game.err;
    EXPECT_TRUE(complete_wav(wav)) << fs::file_size(wav) << " bytes";
    auto image = read_grey_png(png);
    ASSERT_TRUE(image) << "no PNG";
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(image->height, 240u);
}

TEST_F(SerialCli, SigintEndsTheRunWith130) {
    Child game({"--headless", "--run-for", "100000"});
    ASSERT_TRUE(game.read_until([&] { return game.out.find("Tarvo Firmware") != std::string::npos; })) << game.err;
    EXPECT_EQ(game.end_with(SIGINT), 130) << game.err;
    EXPECT_NE(game.err.find("tarvo: stopped by SIGINT"), std::string::npos) << game.err;
}

}  // namespace
}  // namespace tarvo::test
