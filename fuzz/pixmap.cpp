// The pixel-map reader and what pix2bmp does with its result. The first two bytes choose the
// picture's size (1..64 each way) and the third its rotation; the rest is the map's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "bmp.h"
#include "pixmap.h"
#include "tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return 0;
    tools::Size expected{1 + data[0] % 64, 1 + data[1] % 64};
    std::istringstream in(std::string(reinterpret_cast<const char *>(data) + 3, size - 3));
    try {
        auto map = tools::rotate_clockwise(tools::parse_pixmap(in, "fuzz.pix", expected), data[2] % 4);
        if (map.width % 8 == 0)
            tools::encode_bmp4(map);
    } catch (const tools::ToolError &) {
    }
    return 0;
}
