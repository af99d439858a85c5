/*
 * Turns rows of hexadecimal digits into a PixelMap and rotates such maps in quarter turns. The
 * expected size governs the reading: each row is checked against its width and the row count
 * against its height, so a returned map holds exactly width * height levels. PixelMap::at and the
 * rotation index without bounds checks and depend on that. Failures leave as ToolError, with the
 * line number where a single row is at fault.
 */
#include "pixmap.h"

#include <charconv>
#include <optional>

#include "file_io.h"
#include "tool_error.h"

namespace tools {
namespace {

std::optional<int> parse_positive(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so only the comparison with the text's
    // end rejects "16px". Empty or overflowing text fails through ec.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> level_of(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

void append_row(PixelMap &map, const std::string &row, const std::string &name, int line) {
    if (static_cast<int>(row.size()) != map.width)
        throw error_at(name, line,
                       "row has " + std::to_string(row.size()) + " pixels, want " + std::to_string(map.width));
    for (std::size_t column = 0; column < row.size(); ++column) {
        auto level = level_of(row[column]);
        if (!level)
            throw error_at(name, line,
                           std::string("bad pixel '") + row[column] + "' in column " + std::to_string(column + 1) +
                               ", want 0-9 or a-f");
        map.levels.push_back(*level);
    }
}

}  // namespace

Size parse_size(std::string_view text) {
    // Splits at the first 'x' only: "16x8x2" leaves "8x2" as the height, which parse_positive
    // refuses.
    auto cross = text.find('x');
    if (cross != std::string_view::npos) {
        auto width = parse_positive(text.substr(0, cross));
        auto height = parse_positive(text.substr(cross + 1));
        if (width && height)
            return {*width, *height};
    }
    throw ToolError("bad picture size '" + std::string(text) + "', want WIDTHxHEIGHT");
}

PixelMap parse_pixmap(std::istream &in, const std::string &name, Size expected) {
    PixelMap map{expected.width, expected.height, {}};
    std::string line;
    int line_number = 0;
    int rows = 0;
    while (read_line(in, line)) {
        ++line_number;
        // '#' opens a comment only before the first row; later it reaches append_row and fails.
        // Skipped lines still count in line_number, so errors point at the real line.
        if (rows == 0 && line.starts_with('#'))
            continue;
        if (rows == expected.height)
            throw error_at(name, line_number,
                           "row " + std::to_string(rows + 1) + " is past the height of " +
                               std::to_string(expected.height));
        append_row(map, line, name, line_number);
        ++rows;
    }
    if (rows != expected.height)
        throw error_in(name, "has " + std::to_string(rows) + (rows == 1 ? " row" : " rows") + ", want " +
                                 std::to_string(expected.height));
    return map;
}

PixelMap read_pixmap(const std::string &path, Size expected) {
    auto in = open_input(path);
    return parse_pixmap(in, path, expected);
}

PixelMap rotate_clockwise(const PixelMap &map, int quarter_turns) {
    PixelMap turned = map;
    // The double modulo maps negative turns too: -1 gives -1 + 4 = 3 clockwise turns.
    for (int turn = 0; turn < ((quarter_turns % 4) + 4) % 4; ++turn) {
        // Each turn reads from a copy, because writing in place would overwrite pixels still to be
        // read. The area is unchanged, so levels needs no resize.
        PixelMap source = turned;
        turned.width = source.height;
        turned.height = source.width;
        // Clockwise: the source's bottom-left corner becomes the top-left one.
        for (int y = 0; y < turned.height; ++y)
            for (int x = 0; x < turned.width; ++x)
                turned.levels[static_cast<std::size_t>(y * turned.width + x)] = source.at(y, source.height - 1 - x);
    }
    return turned;
}

}  // namespace tools
