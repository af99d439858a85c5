// --screenshot-matches: the panel at the end of a run compared with a picture, pixel by pixel,
// so that a test of a firmware can check what it shows without a program of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "devices/panel.h"
#include "formats/png.h"

namespace tarvo {

// The picture to compare with, read when the run starts. Throws LoadError naming the file when
// it is not a PNG or not the panel's size.
GreyImage read_panel_picture(const std::filesystem::path &file);

// What differs between the panel's picture (as Panel::grey gives it) and `want`: how many pixels,
// and the first of them in reading order with both greys. Nothing when they are the same.
std::optional<std::string> panel_difference(const Panel::Picture &grey, const GreyImage &want);

}  // namespace tarvo
