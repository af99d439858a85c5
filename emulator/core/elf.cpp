/*
 * Turns a 32-bit little-endian ARM executable into segments to place in memory and a two-way table
 * of symbols. `read_elf` loads the whole file into a `Reader`, checks the header, and only then
 * lets `read_segments` and `read_symbols` follow the offsets found there. Those offsets come from
 * the file, so fetches go through the bounds checks of `Reader`, and a bad one ends in a
 * `LoadError` that names the file.
 */
#include "core/elf.h"

#include <cxxabi.h>
#include <elf.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace tarvo {

namespace {

// The demangler allocates its result with malloc, so the pointer must be released by `free`, not
// `delete`. A name it rejects, such as a plain C name, comes back unchanged.
std::string demangle(const char *name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// "ns::power_on(unsigned char)" -> "power_on"; "fifo" -> "fifo". A function's static local
// ("moveFireman()::init") keeps its full name.
std::string plain_name(const std::string &demangled) {
    if (demangled.find(")::") != std::string::npos)
        return demangled;
    // "ns::power_on(unsigned char)" is cut at the parenthesis first, so that a `::` inside the
    // parameter types cannot be taken for the function's own scope.
    std::string s = demangled.substr(0, demangled.find('('));
    auto colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Owns the file's bytes for the length of the load; pointers from `span` are valid only while it
// lives.
class Reader {
public:
    Reader(std::vector<std::uint8_t> bytes, std::string file) : bytes_(std::move(bytes)), file_(std::move(file)) {}

    template <typename T>
    T at(std::uint64_t offset) const {
        // Offsets are built in 64 bits from 32-bit header fields, so this sum does not wrap.
        if (offset + sizeof(T) > bytes_.size())
            fail("truncated (needs byte " + std::to_string(offset + sizeof(T)) + " of " +
                 std::to_string(bytes_.size()) + ")");
        T value;
        // Copied rather than cast, since an offset in the file need not be aligned for `T`. The
        // bytes keep the file's order.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    const std::uint8_t *span(std::uint64_t offset, std::uint64_t size) const {
        // Comparing with what is left after `offset` avoids a sum that could wrap. An empty range
        // at the very end of the file passes.
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            fail("truncated (a section runs past the end of the file)");
        return bytes_.data() + offset;
    }
    std::size_t size() const { return bytes_.size(); }
    [[noreturn]] void fail(const std::string &what) const { throw LoadError(file_ + ": " + what); }

private:
    std::vector<std::uint8_t> bytes_;
    std::string file_;
};

void read_segments(const Reader &in, const Elf32_Ehdr &eh, ElfImage &image) {
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        auto ph = in.at<Elf32_Phdr>(eh.e_phoff + std::uint64_t{i} * eh.e_phentsize);
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        // Must come before the copy below: the buffer has `p_memsz` bytes, and a larger `p_filesz`
        // would write past its end.
        if (ph.p_filesz > ph.p_memsz)
            in.fail("segment " + std::to_string(i) + " has more file bytes than memory bytes");
        // The physical address is where the image is stored, which for initialised data can differ
        // from where the program uses it. With 0x100 file bytes and 0x180 memory bytes, the last
        // 0x80 stay zero.
        Segment seg{ph.p_paddr, std::vector<std::uint8_t>(ph.p_memsz, 0)};
        const std::uint8_t *src = in.span(ph.p_offset, ph.p_filesz);
        std::copy(src, src + ph.p_filesz, seg.bytes.begin());
        image.segments.push_back(std::move(seg));
    }
    if (image.segments.empty())
        in.fail("no loadable segment");
}

void read_symbols(const Reader &in, const Elf32_Ehdr &eh, ElfImage &image) {
    std::set<std::string> shared;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        auto sh = in.at<Elf32_Shdr>(eh.e_shoff + std::uint64_t{i} * eh.e_shentsize);
        // An entry size other than that of `Elf32_Sym` would make the indexing below read the
        // wrong bytes, so such a table is passed over.
        if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(Elf32_Sym))
            continue;
        // `sh_link` of a symbol table is the index of the section holding its names.
        auto strtab = in.at<Elf32_Shdr>(eh.e_shoff + std::uint64_t{sh.sh_link} * eh.e_shentsize);
        const char *strings = reinterpret_cast<const char *>(in.span(strtab.sh_offset, strtab.sh_size));
        for (std::uint32_t k = 0; k < sh.sh_size / sizeof(Elf32_Sym); ++k) {
            auto sym = in.at<Elf32_Sym>(sh.sh_offset + std::uint64_t{k} * sizeof(Elf32_Sym));
            unsigned type = ELF32_ST_TYPE(sym.st_info);
            bool absolute = sym.st_shndx == SHN_ABS;
            if (sym.st_name >= strtab.sh_size || (type != STT_FUNC && type != STT_OBJECT && !absolute &&
                                                  type != STT_NOTYPE))
                continue;
            std::string full = demangle(strings + sym.st_name);
            // Names starting with `$` are the ARM mapping symbols that mark code and data ranges,
            // not things a user would look up.
            if (full.empty() || full.starts_with('$'))
                continue;
            image.symbols.emplace(full, sym.st_value);
            // Bit 0 of a function's value marks Thumb code, not part of the address: 0x0c000101 is
            // filed under 0x0c000100. `symbols` keeps the value with the bit. The first name at an
            // address stays.
            if (type == STT_FUNC)
                image.names.emplace(sym.st_value & ~1u, full);
            std::string plain = plain_name(full);
            // When `plain` equals `full`, the entry made just above is found again, which is no
            // clash. Two overloads at different addresses do clash.
            auto [it, inserted] = image.symbols.emplace(plain, sym.st_value);
            if (!inserted && it->second != sym.st_value && plain != full)
                shared.insert(plain);
        }
    }
    // Removed only after every table is read. Dropping a shared name at the second function would
    // let a third one insert it again and make it look unique.
    for (const auto &name : shared)
        image.symbols.erase(name);
}

}  // namespace

std::optional<std::uint32_t> ElfImage::find(std::string_view name) const {
    auto it = symbols.find(name);
    if (it == symbols.end())
        return std::nullopt;
    return it->second;
}

ElfImage read_elf(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw LoadError(path.string() + ": cannot open the file");
    Reader in(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}), path.string());
    // Checked before the identification bytes are read, so a short text file is called "not an ELF
    // file" rather than truncated.
    if (in.size() < SELFMAG || std::memcmp(in.span(0, SELFMAG), ELFMAG, SELFMAG) != 0)
        in.fail("not an ELF file");
    auto ident = in.at<std::array<unsigned char, EI_NIDENT>>(0);
    if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB)
        in.fail("not a 32-bit little-endian ELF file");
    auto eh = in.at<Elf32_Ehdr>(0);
    if (eh.e_machine != EM_ARM)
        in.fail("not an ARM executable (machine " + std::to_string(eh.e_machine) + ")");
    if (eh.e_type != ET_EXEC)
        in.fail("not an executable (an object file or library?)");
    // Section headers may be absent altogether: the image then loads with no symbols.
    if (eh.e_phentsize != sizeof(Elf32_Phdr) || (eh.e_shnum && eh.e_shentsize != sizeof(Elf32_Shdr)))
        in.fail("malformed headers");
    ElfImage image;
    image.entry = eh.e_entry;
    read_segments(in, eh, image);
    read_symbols(in, eh, image);
    return image;
}

}  // namespace tarvo
