/*
 * Picks the folder in three steps: the user-dirs entry, then ~/Pictures, then the current folder,
 * which is also the answer when HOME is unset or empty.
 */
#include "app/screenshot_dir.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" or ="/an/absolute/path"; an empty path for "$HOME" (the
// folder turned off), nothing when the file has no such line.
std::optional<fs::path> pictures_entry(const fs::path &user_dirs, const fs::path &home) {
    // A file that cannot be opened yields no lines and so counts as having no entry.
    std::ifstream in(user_dirs);
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(kKey) || !line.ends_with('"'))
            continue;
        // `XDG_PICTURES_DIR="$HOME/Bilder"` has 31 characters: less the key's 18 and the closing
        // quote, 12 remain, and dropping "$HOME/" leaves "Bilder".
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        if (value.starts_with('/'))
            return fs::path(value);
        if (value == "$HOME" || value == "$HOME/")
            return fs::path();
        if (value.starts_with("$HOME/"))
            return home / value.substr(6);
    }
    return std::nullopt;
}

}  // namespace

fs::path default_screenshot_dir() {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec)
        current = ".";
    const std::string home = variable("HOME");
    if (home.empty())
        return current;
    std::string config = variable("XDG_CONFIG_HOME");
    fs::path user_dirs = (config.empty() ? fs::path(home) / ".config" : fs::path(config)) / "user-dirs.dirs";
    // Only a missing entry falls back to ~/Pictures; an empty path passes through value_or() and
    // selects the current folder.
    fs::path pictures = pictures_entry(user_dirs, home).value_or(fs::path(home) / "Pictures");
    return !pictures.empty() && fs::is_directory(pictures, ec) ? pictures : current;
}

}  // namespace tarvo
