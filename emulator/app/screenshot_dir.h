// Where the screenshot key of the window and the terminal writes when --screenshot-dir does not
// say: the user's pictures folder, if there is one, so that screenshots do not land in whatever
// folder the emulator was started from (often the checkout); otherwise the current folder.
//
// The pictures folder is XDG_PICTURES_DIR of the XDG user-dirs file ($XDG_CONFIG_HOME, or
// ~/.config, then user-dirs.dirs), else ~/Pictures, whichever exists first. The file's value is
// taken as the file defines it, an absolute path or one under $HOME; nothing in it is run or
// expanded beyond that. A value of $HOME itself turns the pictures folder off.
#pragma once

#include <filesystem>

namespace tarvo {

std::filesystem::path default_screenshot_dir();

}  // namespace tarvo
