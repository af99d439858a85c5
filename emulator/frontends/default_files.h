// Where the emulator finds the game it runs when no --elf is given: beside its own program file,
// in the installed layout (bin/tarvo-emu with share/tarvo/firmware and share/tarvo/assets) or in
// the build tree's (emulator/tarvo-emu with firmware/ and assets/). Both are found relative to
// the program, so an installed copy works from any prefix and holds no path of the build.
#pragma once

#include <filesystem>

namespace tarvo {

struct DefaultFiles {
    std::filesystem::path game_elf;
    std::filesystem::path asset_map;
};

DefaultFiles default_files();

}  // namespace tarvo
