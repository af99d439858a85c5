#pragma once
// File access shared by the tools: inputs read whole with a clear error and a size limit,
// outputs written whole or not at all (through a temporary file renamed into place), so a failed
// run never leaves a half-written asset that the build would take as up to date.

#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace tools {

// The most input a tool reads: every asset source is far smaller, and an endless input such
// as /dev/zero stops here with a message instead of filling memory.
inline constexpr std::size_t kMaxInputBytes = 16u << 20;

// The whole input (a file, or a pipe or device read up to kMaxInputBytes); a ToolError for a
// folder, a file that cannot be read, or more input than the limit.
std::istringstream open_input(const std::string &path);

// Writes through a new temporary file beside `path`, then renames it over `path`. Something at
// `path` that is not a regular file (a symbolic link, a FIFO, a folder, a device) is left alone
// and reported as a ToolError.
void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path &path, std::string_view text);

// Reads one line, without its line end ("\n" or "\r\n"); false at the end of the input.
bool read_line(std::istream &in, std::string &line);

}  // namespace tools
