// Reading a firmware image: the loadable segments of a 32-bit little-endian ARM ELF file and
// its symbol table, with C++ names demangled and also reachable by their plain function name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo {

// A bad input file: the message names the file and says what is wrong.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Segment {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;  // file bytes followed by zeros up to the memory size
};

struct ElfImage {
    std::uint32_t entry = 0;
    std::vector<Segment> segments;
    // Every function and object symbol by its demangled name ("power_on(unsigned char)") and by
    // its plain name ("power_on"), unless that plain name is shared by two addresses.
    std::map<std::string, std::uint32_t, std::less<>> symbols;
    std::map<std::uint32_t, std::string> names;  // address -> demangled name (functions)

    std::optional<std::uint32_t> find(std::string_view name) const;
};

// Throws LoadError for a file that is missing, truncated or not a 32-bit ARM executable.
ElfImage read_elf(const std::filesystem::path &path);

}  // namespace tarvo
