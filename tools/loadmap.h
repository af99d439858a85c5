#pragma once
// The load map: which asset file goes to which RAM address before the game starts.
//
// Format: one entry per line, "ADDRESS FILE", the address in hexadecimal with a 0x prefix and
// the file name relative to the map's own directory; blank lines and '#' lines are skipped.
//
// From the map the tools also write a GDB script that loads a real board through a JTAG GDB
// server: every asset restored at its address, then the ELF, a zeroed .bss, SVC mode with
// IRQ and FIQ masked, and the pc at main.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace tools {

inline constexpr std::uint64_t kRamStart = 0x0c000000;
inline constexpr std::uint64_t kRamEnd = 0x0c800000;  // one past the last byte

struct MapEntry {
    std::uint32_t address = 0;
    std::string file;
    int line = 0;            // in the source map, for messages
    std::uint64_t size = 0;  // bytes, once the file is known
};

std::vector<MapEntry> parse_load_map(std::istream &in, const std::string &name);

// Fills in each entry's size from the file beside the map in `directory`.
void measure_files(std::vector<MapEntry> &entries, const std::string &map_name, const std::filesystem::path &directory);

// Each file must lie inside RAM and end before the next asset's address starts.
void check_layout(const std::vector<MapEntry> &entries, const std::string &map_name);

// `source` names the map the entries came from, for the generated files' header comments.
std::string format_load_map(const std::vector<MapEntry> &entries, const std::string &source);
std::string format_gdb_script(const std::vector<MapEntry> &entries, const std::string &source);

}  // namespace tools
