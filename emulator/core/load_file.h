// Reading a file the emulator is given (a firmware image, a load map, an asset). Only a regular
// file is read, never a folder, a FIFO or a device, and only up to a size limit, so no input can
// hang a loader or fill the host's memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo {

// A bad input file: the message names the file and says what is wrong.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes. Throws LoadError "<where><file>: <what is wrong>" for a file that cannot be
// opened ("cannot open the <noun>: ...") or read, is not a regular file, or holds more than
// `max_bytes`.
std::vector<std::uint8_t> load_file(const std::filesystem::path &path, const char *noun, std::uint64_t max_bytes,
                                    const std::string &where = {});

}  // namespace tarvo
