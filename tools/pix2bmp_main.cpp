// tarvo_pix2bmp IN.pix OUT.bmp WIDTHxHEIGHT [0|90|180|270]
// Converts a text pixel map into the 4-bit BMP the firmware draws, turned clockwise by the
// given angle; WIDTHxHEIGHT is the size of the finished picture.

#include <string>

#include "bmp.h"
#include "cli.h"
#include "file_io.h"
#include "pixmap.h"
#include "tool_error.h"

namespace {

constexpr const char *kUsage = "usage: tarvo_pix2bmp IN.pix OUT.bmp WIDTHxHEIGHT [0|90|180|270]";

int quarter_turns(const std::string &angle) {
    for (int turns = 0; turns < 4; ++turns)
        if (angle == std::to_string(turns * 90))
            return turns;
    throw tools::ToolError("bad rotation '" + angle + "', want 0, 90, 180 or 270");
}

void convert(int argc, char **argv) {
    if (argc != 4 && argc != 5)
        throw tools::ToolError(kUsage);
    tools::Size size = tools::parse_size(argv[3]);
    if (size.width % 8 != 0)
        throw tools::ToolError(std::string("picture width ") + std::to_string(size.width) + " is not a multiple of 8");
    int turns = argc == 5 ? quarter_turns(argv[4]) : 0;
    tools::Size source_size = turns % 2 ? tools::Size{size.height, size.width} : size;
    auto map = tools::rotate_clockwise(tools::read_pixmap(argv[1], source_size), turns);
    tools::write_file(argv[2], tools::encode_bmp4(map));
}

}  // namespace

int main(int argc, char **argv) {
    return tools::run_tool([&] { convert(argc, argv); });
}
