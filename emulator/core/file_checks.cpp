/*
 * Finds out whether a path can serve as a run's input or output by looking at its type and then
 * really opening it, and gives the reason as text when it cannot. `why_unreadable` and
 * `why_unwritable` close what they open, so they answer only for that moment. `ClientFile` instead
 * keeps its descriptor, and later use goes through that rather than through the name.
 */
#include "core/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tarvo {

namespace {

constexpr const char *kNotAFile = ", not a regular file or a character device";

// What is wrong with a file of this type for a run, or nothing.
std::optional<std::string> wrong_kind(const struct stat &st, Reading reading) {
    if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a file";
    // Only a stream may be a FIFO. The same FIFO is refused where a whole file is wanted.
    if (S_ISFIFO(st.st_mode))
        return reading == Reading::Stream ? std::nullopt
                                          : std::optional<std::string>(std::string("it is a FIFO") + kNotAFile);
    if (S_ISSOCK(st.st_mode))
        return std::string("it is a socket") + kNotAFile;
    return std::string("it is a block device") + kNotAFile;
}

// Opens without blocking (a FIFO's open would wait for its other end) and looks at what was
// opened, in case the name changed since it was looked at.
std::optional<std::string> why_unopenable(const fs::path &file, int flags, Reading reading) {
    // `O_NOCTTY` keeps a terminal named as a file from becoming the process's controlling
    // terminal. There is no `O_TRUNC`, so checking an existing output leaves its contents alone.
    int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    // The reason is built before `close`, which may change `errno`.
    std::optional<std::string> why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : wrong_kind(st, reading);
    ::close(fd);
    return why;
}

// Inode numbers are unique only within one device, so both must match. Two hard links to a file
// count as the same.
bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

fs::path resolved(const fs::path &file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    fs::path out = fs::weakly_canonical(absolute, ec);
    // If the links cannot be resolved, the path is only tidied as text: "/a/../b" becomes "/b".
    return ec ? absolute.lexically_normal() : out;
}

}  // namespace

std::optional<std::string> why_unreadable(const fs::path &file, Reading reading) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::strerror(errno);
    // The type is judged before opening so that the message names it: opening a socket would only
    // give a system error.
    if (auto wrong = wrong_kind(st, reading))
        return wrong;
    return why_unopenable(file, O_RDONLY, reading);
}

std::optional<std::string> why_unwritable(const fs::path &file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (auto wrong = wrong_kind(st, Reading::Whole))
            return wrong;
        return why_unopenable(file, O_WRONLY, Reading::Whole);
    }
    std::error_code ec;
    // A bare name such as "out.txt" has an empty parent, which stands for the current folder.
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    auto status = fs::status(folder, ec);
    if (!fs::exists(status))
        return "the folder `" + folder.string() + "` does not exist";
    if (!fs::is_directory(status))
        return "`" + folder.string() + "` is not a folder";
    // `O_EXCL` makes sure the file is one this call created, so the `unlink` below does not remove
    // somebody else's. If another process makes it first, the open fails.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(file.c_str());
    return std::nullopt;
}

bool same_output(const fs::path &a, const fs::path &b) {
    struct stat sa {
    }, sb{};
    bool a_is = ::stat(a.c_str(), &sa) == 0, b_is = ::stat(b.c_str(), &sb) == 0;
    if (a_is && b_is)
        return !S_ISCHR(sa.st_mode) && same_inode(sa, sb);
    // Reached when at least one path is missing. One present and one missing are different; two
    // missing ones are compared by name, so "out/a" and "out/../out/a" match.
    return a_is == b_is && resolved(a) == resolved(b);
}

// ---- Files a debugger's client names --------------------------------------------------------------

ClientFile::ClientFile(const fs::path &name, int fd, std::string error)
    : name_(name), fd_(fd), error_(std::move(error)) {}

// The source is left with -1, so that only one of the two objects closes the descriptor.
ClientFile::ClientFile(ClientFile &&other) noexcept
    : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

ClientFile::~ClientFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

ClientFile ClientFile::create(const fs::path &name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0)
        return ClientFile(name, fd, "");
    if (errno != EEXIST)
        return ClientFile(name, -1, std::strerror(errno));
    struct stat st {};
    // Only picks the wording: the open has already refused the name, whether it is a file or a
    // link.
    bool link = ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return ClientFile(name, -1, link ? "is a symbolic link; not followed" : "exists already; not overwritten");
}

ClientFile ClientFile::open(const fs::path &name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ClientFile(name, -1, errno == ELOOP ? "is a symbolic link; not followed" : std::strerror(errno));
    struct stat st {};
    // The non-blocking open returns at once even for a FIFO, and the type is then read from the
    // descriptor, not from the name.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ClientFile(name, -1, "is not a regular file");
    }
    return ClientFile(name, fd, "");
}

// Good only in this process and while this object holds the descriptor open.
fs::path ClientFile::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

void ClientFile::remove_created() {
    struct stat named {
    }, opened{};
    // `lstat` looks at the name itself, so a link put in its place does not match and stays. Call
    // this only on a file from `create`: one from `open` would be deleted as well.
    if (fd_ >= 0 && ::lstat(name_.c_str(), &named) == 0 && ::fstat(fd_, &opened) == 0 && same_inode(named, opened))
        ::unlink(name_.c_str());
}

}  // namespace tarvo
