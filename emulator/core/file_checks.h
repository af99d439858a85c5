// Checks of the files a run reads and writes, made before it starts: a bad name then stops the
// run at once with the file's name and the reason, instead of a fault in the middle of the run
// or an output lost at its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

// Why the file cannot be read ("it is a folder", "No such file or directory"), or nothing.
std::optional<std::string> why_unreadable(const std::filesystem::path &file);
// Why the file cannot be written ("the folder `out` does not exist", "Read-only file system"),
// found by opening it for writing as the output will; a file the check created is removed.
std::optional<std::string> why_unwritable(const std::filesystem::path &file);

}  // namespace tarvo
