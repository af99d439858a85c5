// The tune reader and the synthesiser on what it accepts. The first two bytes choose the length
// in frames (1..8192); the rest is the tune's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "synth.h"
#include "tool_error.h"
#include "tune.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    int frames = 1 + (data[0] | data[1] << 8) % 8192;
    std::istringstream in(std::string(reinterpret_cast<const char *>(data) + 2, size - 2));
    try {
        tools::render_tune(tools::parse_tune(in, "fuzz.tune", frames), frames);
    } catch (const tools::ToolError &) {
    }
    return 0;
}
