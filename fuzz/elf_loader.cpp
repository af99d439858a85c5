// The firmware image reader on any bytes: a LoadError is the only outcome allowed besides an
// image. Its debug sections, as the coverage reads them, the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/elf.h"
#include "formats/elf_sections.h"
#include "instruments/line_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        tarvo::parse_elf(std::span(data, size), "fuzz.elf");
    } catch (const tarvo::LoadError &) {
    }
    constexpr std::string_view kNames[] = {".debug_line", ".debug_line_str", ".debug_str"};
    try {
        auto sections = tarvo::read_elf_sections(std::span(data, size), "fuzz.elf", kNames);
        auto bytes = [&](std::string_view name) {
            auto it = sections.find(name);
            return it == sections.end() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(it->second);
        };
        tarvo::read_line_table({bytes(".debug_line"), bytes(".debug_line_str"), bytes(".debug_str")}, "fuzz.elf");
    } catch (const tarvo::LoadError &) {
    }
    return 0;
}
