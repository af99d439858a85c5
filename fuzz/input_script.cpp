// The input-script parser on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/elf.h"
#include "formats/input_script.h"

// Hands the raw bytes to the script parser as one string; a LoadError counts as a normal refusal
// of bad text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        tarvo::parse_input_script(std::string(reinterpret_cast<const char *>(data), size), "fuzz.txt");
    } catch (const tarvo::LoadError &) {
    }
    return 0;
}
