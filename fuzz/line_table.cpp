// The DWARF line-table reader. The first two bytes give the length of a .debug_line_str that
// follows; the rest is .debug_line.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/elf.h"
#include "instruments/line_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    std::size_t strings = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    std::span<const std::uint8_t> line_str(data + 2, strings), line(data + 2 + strings, size - 2 - strings);
    try {
        tarvo::read_line_table({line, line_str, line_str}, "fuzz.elf");
    } catch (const tarvo::LoadError &) {
    }
    return 0;
}
