// Reading a firmware image: the loadable segments of a 32-bit little-endian ARM ELF file and
// its symbol table, with C++ names demangled and also reachable by their plain function name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/address_map.h"
#include "core/load_file.h"

namespace tarvo {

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

// The memory an image is loaded into: every loadable segment must lie inside it.
struct LoadWindow {
    std::uint32_t start;
    std::uint32_t size;
};
inline constexpr LoadWindow kBoardRam{map::kRamBase, map::kRamSize};

// The largest image file read, debug information included.
inline constexpr std::uint64_t kMaxElfFileBytes = 64u << 20;

// Throws LoadError for a file that is missing, not a regular file, larger than
// kMaxElfFileBytes, truncated, malformed, not a 32-bit ARM executable, or whose segments do not
// lie in `ram` without overlapping each other.
ElfImage read_elf(const std::filesystem::path &path, LoadWindow ram = kBoardRam);
// The same for an image already in memory; `origin` names it in messages.
ElfImage parse_elf(std::span<const std::uint8_t> bytes, const std::string &origin, LoadWindow ram = kBoardRam);

}  // namespace tarvo
