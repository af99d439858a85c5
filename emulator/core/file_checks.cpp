/*
 * Tries out the files of a run with the same system calls that real use would need, and returns
 * the system's reason when one fails. Both checks close what they open and leave existing content
 * alone.
 */
#include "core/file_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvo {

std::optional<std::string> why_unreadable(const fs::path &file) {
    std::error_code ec;
    auto status = fs::status(file, ec);
    if (ec)
        return ec.message();
    if (fs::is_directory(status))
        return "it is a folder, not a file";
    // Without blocking: a FIFO's open would wait for a writer (the loader then refuses it).
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> why_unwritable(const fs::path &file) {
    std::error_code ec;
    if (fs::is_directory(file, ec))
        return "it is a folder";
    // A bare name such as "out.txt" has an empty parent, which means the current folder.
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    auto status = fs::status(folder, ec);
    if (!fs::exists(status))
        return "the folder `" + folder.string() + "` does not exist";
    if (!fs::is_directory(status))
        return "`" + folder.string() + "` is not a folder";
    // O_EXCL tells whether this call made the file, so the unlink below removes only a file that
    // was not there before. An existing one is reopened without O_TRUNC and keeps its content.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    bool created = fd >= 0;
    if (!created && errno == EEXIST)
        fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    if (created)
        ::unlink(file.c_str());
    return std::nullopt;
}

}  // namespace tarvo
