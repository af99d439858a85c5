#include "core/file_kind.h"

#include <sys/stat.h>

namespace tarvo {

const char *irregular_kind(mode_t mode) {
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    return "a device or socket";
}

// A folder is not a file at all; the others are files of another kind.
std::optional<std::string> not_regular(mode_t mode) {
    const char *kind = irregular_kind(mode);
    if (!kind)
        return std::nullopt;
    if (S_ISDIR(mode))
        return "is a folder, not a file";
    return "is " + std::string(kind) + ", not a regular file";
}

}  // namespace tarvo
