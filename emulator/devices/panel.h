// Placeholder of the panel: 320 x 240 grey levels.
#pragma once

#include <filesystem>

namespace tarvo {

class Panel {
public:
    // Writes the picture as a PNG file; false if the file cannot be written.
    bool write_png(const std::filesystem::path &) const { return false; }
};

}  // namespace tarvo
