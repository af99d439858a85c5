#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/file_kind.h"
#include "tool_error.h"

namespace tools {
namespace {

std::string errno_text() { return std::strerror(errno); }

// What stands at `path` that must not be replaced (a link not followed), or nothing when it is
// absent or a regular file.
const char *not_replaceable(const std::filesystem::path &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? tarvo::irregular_kind(st.st_mode) : nullptr;
}

// A file made for this run alone (O_EXCL under a fresh name), so no link planted under a
// predictable name can redirect the write; removed again unless it is renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &beside) : name_(beside.string() + ".XXXXXX") {
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw error_in(beside.string(), "cannot write: " + errno_text());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(name_.c_str());
    }

    // True when every byte was written and the file closed cleanly.
    bool write_all(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        // The permissions an ordinary new file gets, not the private ones of a temporary.
        mode_t mask = ::umask(0);
        ::umask(mask);
        int fd = fd_;
        fd_ = -1;
        return ::fchmod(fd, 0666 & ~mask) == 0 && ::close(fd) == 0;
    }
    bool rename_to(const std::filesystem::path &path) {
        kept_ = ::rename(name_.c_str(), path.c_str()) == 0;
        return kept_;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

std::istringstream open_input(const std::string &path) {
    // A pipe or a device is read as a stream; only a folder has nothing to read.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw error_in(path, *tarvo::not_regular(st.st_mode));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw error_in(path, "cannot open: " + errno_text());
    std::string text;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxInputBytes)
            throw error_in(path, "more than " + std::to_string(kMaxInputBytes >> 20) +
                                     " MiB of input, the most a tool reads");
    }
    if (in.bad())
        throw error_in(path, "cannot read: " + errno_text());
    return std::istringstream(std::move(text));
}

void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (const char *wrong = not_replaceable(path))
        throw error_in(path.string(), "is " + std::string(wrong) + ", not a regular file; not replacing it");
    TemporaryFile temporary(path);
    if (!temporary.write_all(bytes))
        throw error_in(path.string(), "cannot write: " + errno_text());
    if (!temporary.rename_to(path))
        throw error_in(path.string(), "cannot write: " + errno_text());
}

void write_file(const std::filesystem::path &path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

bool read_line(std::istream &in, std::string &line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace tools
