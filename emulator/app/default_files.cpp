#include "app/default_files.h"

#include <system_error>

namespace tarvo {

namespace {

// The folder of the running program; the current folder if the system does not say.
std::filesystem::path program_folder() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(".") : program.parent_path();
}

DefaultFiles layout(const std::filesystem::path &base, const char *firmware, const char *assets) {
    return {(base / firmware / "game.elf").lexically_normal(), (base / assets / "assets.map").lexically_normal()};
}

}  // namespace

// The build passes both layouts as paths relative to the program's folder.
DefaultFiles default_files() {
    auto base = program_folder();
    DefaultFiles installed = layout(base, TARVO_INSTALLED_FIRMWARE, TARVO_INSTALLED_ASSETS);
    std::error_code ec;
    if (std::filesystem::is_regular_file(installed.game_elf, ec))
        return installed;
    return layout(base, TARVO_BUILT_FIRMWARE, TARVO_BUILT_ASSETS);
}

std::vector<std::filesystem::path> window_module_candidates() {
    constexpr const char *kModule = "tarvo-window.so";
    auto base = program_folder();
    return {base / kModule, (base / TARVO_INSTALLED_MODULES / kModule).lexically_normal()};
}

}  // namespace tarvo
