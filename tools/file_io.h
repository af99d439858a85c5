#pragma once
// File access shared by the tools: inputs opened with a clear error, outputs written whole or
// not at all (through a temporary file renamed into place), so a failed run never leaves a
// half-written asset that the build would take as up to date.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace tools {

std::ifstream open_input(const std::string& path);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);

// Reads one line, without its line end ("\n" or "\r\n"); false at the end of the input.
bool read_line(std::istream& in, std::string& line);

}  // namespace tools
