// The asset load map reader on any text, read from a file as the emulator reads it, beside two
// small assets the seeds name (a.bin, 16 bytes; b.bin, 256 bytes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/assets.h"
#include "formats/elf.h"
#include "rewrite_file.h"

namespace {

const std::filesystem::path &map_path() {
    static const std::filesystem::path map = [] {
        auto dir = std::filesystem::temp_directory_path() / ("tarvo-fuzz-assets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "a.bin", std::ios::binary) << std::string(16, 'a');
        std::ofstream(dir / "b.bin", std::ios::binary) << std::string(256, 'b');
        return dir / "assets.map";
    }();
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    rewrite_file(map_path(), std::span(data, size));
    try {
        tarvo::read_asset_map(map_path(), tarvo::kBoardRam.start, tarvo::kBoardRam.size);
    } catch (const tarvo::LoadError &) {
    }
    return 0;
}
