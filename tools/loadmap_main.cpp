// tarvo_loadmap SOURCE.map OUTDIR
// Checks that every asset file named in the source map (and found in OUTDIR) fits in RAM before
// the next asset, then writes OUTDIR/assets.map and OUTDIR/load_board.gdb.

#include <filesystem>

#include "cli.h"
#include "file_io.h"
#include "loadmap.h"
#include "tool_error.h"

namespace {

void write_map(int argc, char **argv) {
    if (argc != 3)
        throw tools::ToolError("usage: tarvo_loadmap SOURCE.map OUTDIR");
    const std::string map_name = argv[1];
    const std::filesystem::path directory = argv[2];
    auto in = tools::open_input(map_name);
    auto entries = tools::parse_load_map(in, map_name);
    tools::measure_files(entries, map_name, directory);
    tools::check_layout(entries, map_name);
    tools::write_file(directory / "assets.map", tools::format_load_map(entries, map_name));
    tools::write_file(directory / "load_board.gdb", tools::format_gdb_script(entries, map_name));
}

}  // namespace

int main(int argc, char **argv) {
    return tools::run_tool([&] { write_map(argc, argv); });
}
