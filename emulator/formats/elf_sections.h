// The named sections of a 32-bit ELF file that are not loaded (debug information), read apart
// from the image: only what a caller names, each checked against the file's end.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Section name -> its bytes, for each of `names` the file has. Throws LoadError (naming
// `origin`) for a file that is not an ELF file or whose section headers run past its end.
std::map<std::string, std::vector<std::uint8_t>, std::less<>>
read_elf_sections(std::span<const std::uint8_t> file, const std::string &origin,
                  std::span<const std::string_view> names);

}  // namespace tarvo
