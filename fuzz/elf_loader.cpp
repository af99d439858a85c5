// The firmware image reader on any bytes: a LoadError is the only outcome allowed besides an image.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/elf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        tarvo::parse_elf(std::span(data, size), "fuzz.elf");
    } catch (const tarvo::LoadError &) {
    }
    return 0;
}
