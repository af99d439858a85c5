#include "formats/assets.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

#include "core/address_ranges.h"
#include "core/load_file.h"
#include "formats/elf.h"

namespace tarvo {

namespace {

// A load map is a short text; anything much longer is not one.
constexpr std::uint64_t kMaxMapBytes = 1u << 20;

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
    return text;
}

// "0x0c250000", "201654272" or "01400000" (octal), as C writes them; nothing for anything else,
// a sign or a number past 32 bits included.
std::optional<std::uint32_t> parse_address(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<AssetFile> read_asset_map(const std::filesystem::path &map, std::uint32_t ram_start,
                                      std::uint32_t ram_size) {
    const std::uint64_t ram_end = std::uint64_t{ram_start} + ram_size;
    const std::string ram = "RAM (" + hex(ram_start) + "-" + hex(ram_end - 1) + ")";
    auto text = load_file(map, "load map", kMaxMapBytes);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::vector<AssetFile> files;
    std::vector<unsigned> lines;
    AddressRanges taken;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = map.string() + ":" + std::to_string(number) + ": ";
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string address_text, name, extra;
        if (!(fields >> address_text))
            continue;
        if (!(fields >> name) || (fields >> extra))
            throw LoadError(where + "want `ADDRESS FILE`");
        auto address = parse_address(address_text);
        if (!address)
            throw LoadError(where + "`" + address_text +
                            "` is not an address (want a 32-bit number such as 0x0c250000)");
        if (*address < ram_start || *address >= ram_end)
            throw LoadError(where + name + " at " + hex(*address) + " lies outside " + ram);
        auto path = map.parent_path() / name;
        auto bytes = load_file(path, "file", ram_size, where);
        std::uint64_t last = *address + bytes.size();
        if (last > ram_end)
            throw LoadError(where + name + " (" + hex(*address) + "-" + hex(last) + ") does not fit in " + ram);
        if (auto k = taken.overlap(*address, last)) {
            const auto &other = files[*k];
            throw LoadError(where + hex(*address) + " overlaps " + other.path.filename().string() + " (" +
                            hex(other.address) + "-" + hex(other.address + other.bytes.size()) + ", line " +
                            std::to_string(lines[*k]) + ")");
        }
        taken.add(*address, last, files.size());
        files.push_back({*address, path, std::move(bytes)});
        lines.push_back(number);
    }
    return files;
}

}  // namespace tarvo
