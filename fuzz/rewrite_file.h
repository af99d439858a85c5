// A scratch file given new contents in place: written over, then cut to their length. Never
// truncated to nothing first: ext4 starts writing a file truncated to zero and written again
// out to the disk when it is closed, which made every input wait on the disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

inline void rewrite_file(const std::string &path, std::span<const std::uint8_t> bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        std::abort();
    close(fd);
}
