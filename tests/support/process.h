// Programs the window tests and the window benchmark start: a process with extra environment
// variables and its standard output and error read through one pipe, and an Xvfb server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace tarvo::test {

// `name` on the PATH, if it is there.
inline std::optional<std::filesystem::path> find_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A program started with extra environment variables (a variable named with nothing after it,
// as "DISPLAY", is taken out), standard input from /dev/null, its standard output and error read
// through a pipe. Killed, if still running, when the object goes.
class Process {
public:
    Process(const std::vector<std::string> &args, const std::vector<std::string> &extra_env) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> env;
        for (const std::string &e : extra_env)
            if (e.find('=') != std::string::npos)
                env.push_back(e);
        for (char **e = environ; *e; ++e) {
            std::string name(*e, std::string(*e).find('='));
            bool replaced = false;
            for (const std::string &x : extra_env)
                replaced = replaced || x.substr(0, x.find('=')) == name;
            if (!replaced)
                env.emplace_back(*e);
        }
        auto argv = pointers(args), envp = pointers(env);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string &output() const { return output_; }
    // Reads the output until `text` appears in it; false at the end of the output or the time-out.
    bool wait_for(const std::string &text, std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos)
            if (!read_some(until))
                return false;
        return true;
    }
    // Reads what comes within `timeout`; false once the output has ended.
    bool read_for(std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (read_some(until)) {
        }
        return !ended_;
    }
    // Reads everything up to the end of the output and returns the exit status (-1 if the
    // program had to be killed or died by a signal).
    int wait_exit(std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (read_some(until)) {
        }
        int status = 0;
        if (std::chrono::steady_clock::now() >= until)
            kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::vector<char *> pointers(const std::vector<std::string> &strings) {
        std::vector<char *> p;
        for (const std::string &s : strings)
            p.push_back(const_cast<char *>(s.c_str()));
        p.push_back(nullptr);
        return p;
    }
    bool read_some(std::chrono::steady_clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;  // the output reached its end
    std::string output_;
};

// An Xvfb server on a display number it picks itself, for the lifetime of the object.
class VirtualDisplay {
public:
    static constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

    VirtualDisplay() {
        auto xvfb = find_program("Xvfb");
        if (!xvfb)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        server_ =
            std::make_unique<Process>(std::vector<std::string>{xvfb->string(), "-displayfd", std::to_string(fds[1]),
                                                               "-screen", "0", screen, "-nolisten", "tcp"},
                                      std::vector<std::string>{});
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char number[16] = {};
        if (poll(&p, 1, 10000) > 0 && read(fds[0], number, sizeof number - 1) > 0)
            name_ = ":" + std::to_string(std::atoi(number));
        close(fds[0]);
    }
    // Empty when there is no display.
    const std::string &name() const { return name_; }

private:
    std::unique_ptr<Process> server_;
    std::string name_;
};

}  // namespace tarvo::test
