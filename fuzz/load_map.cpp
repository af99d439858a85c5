// The load-map tool's reader, layout check and generated files on any text; each file is taken
// to be 4 KiB per character of its name, so the layout check sees sizes of every kind.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "loadmap.h"
#include "tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        auto entries = tools::parse_load_map(in, "fuzz.map");
        for (auto &entry : entries)
            entry.size = entry.file.size() * 4096;
        tools::check_layout(entries, "fuzz.map");
        tools::format_load_map(entries, "fuzz.map");
        tools::format_gdb_script(entries, "fuzz.map");
    } catch (const tools::ToolError &) {
    }
    return 0;
}
