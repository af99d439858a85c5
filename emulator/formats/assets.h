// The asset load map: which file goes to which RAM address before the firmware starts.
// One entry per line, `0x0c250000 landscape.bmp`, the file relative to the map's directory;
// `#` starts a comment. Addresses are 32-bit numbers (hexadecimal with 0x, decimal, or octal with
// a leading 0). Entries must lie in RAM and must not overlap each other. The map (at most 1 MiB)
// and each file (at most the size of RAM) must be regular files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tarvo {

struct AssetFile {
    std::uint32_t address;
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// Throws LoadError ("assets.map:3: 0x0c260000 overlaps landscape.bmp (0x0c250000-0x0c2596f6)").
std::vector<AssetFile> read_asset_map(const std::filesystem::path &map, std::uint32_t ram_start,
                                      std::uint32_t ram_size);

}  // namespace tarvo
