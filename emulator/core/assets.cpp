/*
 * Reads a text load map and returns the files it names, each with its address and full contents,
 * in map order. Each line is parsed, its file read, then the range checked against RAM and against
 * the files already accepted. The first problem throws LoadError, so a caller gets the whole list
 * or nothing.
 */
#include "core/assets.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/elf.h"
#include "core/file_checks.h"

namespace tarvo {

namespace {

std::string hex(std::uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

std::vector<AssetFile> read_asset_map(const std::filesystem::path &map, std::uint32_t ram_start,
                                      std::uint32_t ram_size) {
    std::ifstream in(map);
    if (!in)
        throw LoadError(map.string() + ": cannot open the load map");
    std::vector<AssetFile> files;
    // Runs parallel to files: lines[k] is the map line that gave files[k], kept for the overlap
    // message.
    std::vector<unsigned> lines;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = map.string() + ":" + std::to_string(number) + ": ";
        // Without a '#', find gives npos and substr keeps the whole line; a line left blank is
        // skipped below.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string address_text, name, extra;
        if (!(fields >> address_text))
            continue;
        if (!(fields >> name) || (fields >> extra))
            throw LoadError(where + "want `ADDRESS FILE`");
        char *end = nullptr;
        // Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten.
        unsigned long long address = std::strtoull(address_text.c_str(), &end, 0);
        if (*end != '\0')
            throw LoadError(where + "`" + address_text + "` is not an address");
        auto path = map.parent_path() / name;
        if (auto why = why_unreadable(path))
            throw LoadError(where + "cannot open " + path.string() + ": " + *why);
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw LoadError(where + "cannot open " + path.string());
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
        unsigned long long last = address + bytes.size();
        // The sum is taken in 64 bits, so RAM that ends at 4 GiB does not wrap to 0.
        if (address < ram_start || last > std::uint64_t{ram_start} + ram_size)
            throw LoadError(where + name + " (" + hex(address) + "-" + hex(last) + ") does not fit in RAM (" +
                            hex(ram_start) + "-" + hex(std::uint64_t{ram_start} + ram_size) + ")");
        for (std::size_t k = 0; k < files.size(); ++k) {
            const auto &other = files[k];
            std::uint64_t other_end = other.address + other.bytes.size();
            // Ends are exclusive: after a file at 0x1000-0x1010, one starting at 0x1010 is
            // accepted.
            if (address < other_end && other.address < last)
                throw LoadError(where + hex(address) + " overlaps " + other.path.filename().string() + " (" +
                                hex(other.address) + "-" + hex(other_end) + ", line " + std::to_string(lines[k]) +
                                ")");
        }
        files.push_back({static_cast<std::uint32_t>(address), path, std::move(bytes)});
        lines.push_back(number);
    }
    return files;
}

}  // namespace tarvo
