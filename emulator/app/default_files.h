// Where the emulator finds the game it runs when no --elf is given, and the window's module:
// beside its own program file, in the installed layout (bin/tarvo-emu with share/tarvo/firmware,
// share/tarvo/assets and lib/tarvo) or in the build tree's (emulator/tarvo-emu with firmware/
// and assets/, the module beside the program). All are found relative to the program, so an
// installed copy works from any prefix and holds no path of the build.
#pragma once

#include <filesystem>
#include <vector>

namespace tarvo {

struct DefaultFiles {
    std::filesystem::path game_elf;
    std::filesystem::path asset_map;
};

DefaultFiles default_files();
// Where the window's module may be, in the order it is looked for: beside the program (the
// build tree), then in the installed layout's library folder (lib/tarvo/tarvo-window.so).
std::vector<std::filesystem::path> window_module_candidates();

}  // namespace tarvo
