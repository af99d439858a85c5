/*
 * Reads one regular file into memory under a size limit, and turns each failure it detects into a
 * LoadError carrying the caller's prefix and the path. load_file makes a FileLoad for a single
 * call; its load checks the path, opens it, checks the open descriptor and passes that to
 * read_all, which reads to the end rather than relying on the size seen earlier. The descriptor is
 * closed on return and on a throw alike.
 */
#include "core/load_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_kind.h"

namespace tarvo {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Owns the descriptor: copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// One file being loaded, and the messages that refuse it.
class FileLoad {
public:
    FileLoad(const std::filesystem::path &path, const char *noun, std::uint64_t max_bytes, const std::string &where)
        : path_(path), cannot_open_(std::string("cannot open the ") + noun), max_bytes_(max_bytes), where_(where) {}

    // Looked at before it is opened, since opening a FIFO waits for a writer and opening some
    // devices acts on them; looked at again once open, in case the name changed in between.
    std::vector<std::uint8_t> load() const {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            fail_errno(cannot_open_);
        check(st);
        // O_NONBLOCK keeps the open from waiting if the name has become a FIFO since the first
        // check, and O_NOCTTY keeps a terminal from becoming the process's controlling one.
        FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0)
            fail_errno(cannot_open_);
        if (::fstat(fd.get(), &st) != 0)
            fail_errno("cannot read");
        check(st);
        return read_all(fd, static_cast<std::size_t>(st.st_size));
    }

private:
    [[noreturn]] void fail(const std::string &what) const { throw LoadError(where_ + path_.string() + ": " + what); }
    [[noreturn]] void fail_errno(const std::string &what) const { fail(what + ": " + std::strerror(errno)); }

    void check(const struct stat &st) const {
        if (auto wrong = not_regular(st.st_mode))
            fail(*wrong);
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes_)
            fail("holds " + std::to_string(st.st_size) + " bytes, over the limit of " + std::to_string(max_bytes_));
    }

    // A file that grows while it is read is held to the same limit.
    std::vector<std::uint8_t> read_all(const FileDescriptor &fd, std::size_t expected) const {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(expected);
        for (;;) {
            std::size_t have = bytes.size();
            bytes.resize(have + kReadChunk);
            ssize_t n = ::read(fd.get(), bytes.data() + have, kReadChunk);
            // Saved before the resize and put back for fail_errno, so the message gives the read's
            // own error.
            int error = errno;
            // Cuts the chunk back to what arrived; an interrupted read adds nothing and is tried
            // again at the same offset.
            bytes.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
            if (n == 0)
                return bytes;
            if (n < 0 && error != EINTR) {
                errno = error;
                fail_errno("cannot read");
            }
            if (bytes.size() > max_bytes_)
                fail("grew past the limit of " + std::to_string(max_bytes_) + " bytes while being read");
        }
    }

    // path_ and where_ refer to the caller's arguments, so a FileLoad must not outlive them.
    const std::filesystem::path &path_;
    const std::string cannot_open_;
    const std::uint64_t max_bytes_;
    const std::string &where_;
};

}  // namespace

std::vector<std::uint8_t> load_file(const std::filesystem::path &path, const char *noun, std::uint64_t max_bytes,
                                    const std::string &where) {
    return FileLoad(path, noun, max_bytes, where).load();
}

}  // namespace tarvo
