#include "formats/elf_sections.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "formats/elf.h"

namespace tarvo {

namespace {

template <typename T>
T read_at(std::span<const std::uint8_t> file, std::uint64_t offset, const std::string &origin) {
    if (offset > file.size() || sizeof(T) > file.size() - offset)
        throw LoadError(origin + ": truncated (a section header runs past the end of the file)");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>, std::less<>>
read_elf_sections(std::span<const std::uint8_t> file, const std::string &origin,
                  std::span<const std::string_view> names) {
    if (file.size() < sizeof(Elf32_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS32 || file[EI_DATA] != ELFDATA2LSB)
        throw LoadError(origin + ": not a 32-bit little-endian ELF file");
    auto eh = read_at<Elf32_Ehdr>(file, 0, origin);
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> found;
    if (eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return found;
    if (eh.e_shentsize != sizeof(Elf32_Shdr))
        throw LoadError(origin + ": malformed section headers");
    auto header = [&](unsigned i) {
        return read_at<Elf32_Shdr>(file, eh.e_shoff + std::uint64_t{i} * sizeof(Elf32_Shdr), origin);
    };
    auto contents = [&](const Elf32_Shdr &sh) {
        if (sh.sh_type == SHT_NOBITS)
            return std::span<const std::uint8_t>();
        if (sh.sh_offset > file.size() || sh.sh_size > file.size() - sh.sh_offset)
            throw LoadError(origin + ": truncated (a section runs past the end of the file)");
        return file.subspan(sh.sh_offset, sh.sh_size);
    };
    auto strings = contents(header(eh.e_shstrndx));
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        auto sh = header(i);
        if (sh.sh_name >= strings.size())
            continue;
        auto rest = strings.subspan(sh.sh_name);
        auto nul = std::find(rest.begin(), rest.end(), 0);
        std::string_view name(reinterpret_cast<const char *>(rest.data()),
                              static_cast<std::size_t>(nul - rest.begin()));
        if (std::find(names.begin(), names.end(), name) == names.end() || found.count(name))
            continue;
        auto bytes = contents(sh);
        found.emplace(std::string(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    return found;
}

}  // namespace tarvo
