// The source lines of a firmware's code, from its DWARF line-number programs (.debug_line,
// versions 2 to 5, with .debug_line_str and .debug_str for version 5's names): which file and
// line each range of addresses was compiled from.
//
// The sections are outside input: every read is checked against its section's end, and the
// counts a header gives (files, directories, formats) and the rows a program makes are bounded,
// so a malformed or hostile table costs bounded time and memory and ends in a LoadError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

struct LineTable {
    std::vector<std::string> files;  // paths, as the table gives them (its directory joined)
    struct Range {
        std::uint32_t begin, end;  // [begin, end) of code
        std::uint32_t file;        // index into `files`
        std::uint32_t line;
    };
    std::vector<Range> ranges;  // in the order of the programs
};

// The most rows the programs of one image may make, and the most names one header may list.
inline constexpr std::size_t kMaxLineRows = std::size_t{1} << 24;
inline constexpr std::uint64_t kMaxLineHeaderEntries = 1u << 16;

struct LineSections {
    std::span<const std::uint8_t> line, line_str, str;
};
// Throws LoadError, naming `origin` and the offset in .debug_line, for a malformed table.
LineTable read_line_table(const LineSections &sections, const std::string &origin);
// The line table of an ELF file (empty when it has no .debug_line). Throws LoadError.
LineTable read_elf_line_table(const std::filesystem::path &elf);

}  // namespace tarvo
