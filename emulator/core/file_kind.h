// What stands at a path that is not a regular file, in the words of the messages that refuse it:
// one reading of a file's type for whatever reads or replaces whole files (the emulator's
// loaders, the asset tools).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarvo {

// "a folder", "a FIFO", "a symbolic link" (seen only by lstat), "a device or socket"; nullptr
// for a regular file.
const char *irregular_kind(mode_t mode);

// Why a file that must be regular is refused ("is a folder, not a file", "is a FIFO, not a
// regular file"), or nothing for a regular file.
std::optional<std::string> not_regular(mode_t mode);

}  // namespace tarvo
