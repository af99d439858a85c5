#include "formats/elf.h"

#include <cxxabi.h>
#include <elf.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "core/address_ranges.h"
#include "core/load_file.h"

namespace tarvo {

namespace {

// The most symbol-name text demangled from one image: far more than any firmware has, and a
// bound on the time and memory that symbol names pointing into one long string could take.
constexpr std::uint64_t kMaxSymbolText = 16u << 20;

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
    return text;
}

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
    std::string s = demangled.substr(0, demangled.find('('));
    auto colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Every read of the file goes through here and is checked against its end.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const std::string &file) : bytes_(bytes), file_(file) {}

    template <typename T>
    T at(std::uint64_t offset) const {
        if (offset + sizeof(T) > bytes_.size())
            fail("truncated (needs byte " + std::to_string(offset + sizeof(T)) + " of " +
                 std::to_string(bytes_.size()) + ")");
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    const std::uint8_t *span(std::uint64_t offset, std::uint64_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            fail("truncated (a section runs past the end of the file)");
        return bytes_.data() + offset;
    }
    std::size_t size() const { return bytes_.size(); }
    [[noreturn]] void fail(const std::string &what) const { throw LoadError(file_ + ": " + what); }

private:
    std::span<const std::uint8_t> bytes_;
    const std::string &file_;
};

// Each segment is checked against RAM and the segments before it before any memory is set
// aside for it, so the memory taken never exceeds the window, whatever sizes the file claims.
void read_segments(const Reader &in, const Elf32_Ehdr &eh, LoadWindow ram, ElfImage &image) {
    const std::uint64_t ram_end = std::uint64_t{ram.start} + ram.size;
    AddressRanges taken;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        auto ph = in.at<Elf32_Phdr>(eh.e_phoff + std::uint64_t{i} * eh.e_phentsize);
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        const std::string segment = "segment " + std::to_string(i);
        if (ph.p_filesz > ph.p_memsz)
            in.fail(segment + " has more file bytes than memory bytes");
        const std::uint64_t start = ph.p_paddr, end = start + ph.p_memsz;
        if (start < ram.start || end > ram_end)
            in.fail(segment + " (" + hex(start) + "-" + hex(end - 1) + ") lies outside RAM (" + hex(ram.start) + "-" +
                    hex(ram_end - 1) + ")");
        if (auto other = taken.overlap(start, end))
            in.fail(segment + " (" + hex(start) + "-" + hex(end - 1) + ") overlaps the segment at " +
                    hex(image.segments[*other].address));
        const std::uint8_t *src = in.span(ph.p_offset, ph.p_filesz);
        taken.add(start, end, image.segments.size());
        Segment seg{ph.p_paddr, std::vector<std::uint8_t>(ph.p_memsz, 0)};
        std::copy(src, src + ph.p_filesz, seg.bytes.begin());
        image.segments.push_back(std::move(seg));
    }
    if (image.segments.empty())
        in.fail("no loadable segment");
}

// The file's one symbol table, if it has one.
std::optional<Elf32_Shdr> find_symbol_table(const Reader &in, const Elf32_Ehdr &eh) {
    std::optional<Elf32_Shdr> found;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        auto sh = in.at<Elf32_Shdr>(eh.e_shoff + std::uint64_t{i} * eh.e_shentsize);
        if (sh.sh_type != SHT_SYMTAB)
            continue;
        if (found)
            in.fail("more than one symbol table");
        if (sh.sh_entsize != sizeof(Elf32_Sym))
            in.fail("symbol table entries of " + std::to_string(sh.sh_entsize) + " bytes, want " +
                    std::to_string(sizeof(Elf32_Sym)));
        found = sh;
    }
    return found;
}

// The symbol names, each read only up to the end of its string table.
class StringTable {
public:
    StringTable(const Reader &in, const Elf32_Shdr &sh)
        : in_(in), strings_(reinterpret_cast<const char *>(in.span(sh.sh_offset, sh.sh_size))), size_(sh.sh_size) {
        if (sh.sh_type != SHT_STRTAB)
            in.fail("the symbol table's strings are not in a string table");
    }
    // The name at `offset`, or nothing when the offset lies outside the table.
    std::optional<std::string_view> at(std::uint32_t offset) {
        if (offset >= size_)
            return std::nullopt;
        const void *nul = std::memchr(strings_ + offset, '\0', size_ - offset);
        if (!nul)
            in_.fail("a symbol name runs past the end of its string table");
        std::string_view name(strings_ + offset, static_cast<const char *>(nul) - (strings_ + offset));
        text_ += name.size();
        if (text_ > kMaxSymbolText)
            in_.fail("symbol names add up to more than " + std::to_string(kMaxSymbolText >> 20) + " MiB");
        return name;
    }

private:
    const Reader &in_;
    const char *strings_;
    std::uint32_t size_;
    std::uint64_t text_ = 0;
};

void read_symbols(const Reader &in, const Elf32_Ehdr &eh, ElfImage &image) {
    auto sh = find_symbol_table(in, eh);
    if (!sh)
        return;
    StringTable strings(in, in.at<Elf32_Shdr>(eh.e_shoff + std::uint64_t{sh->sh_link} * eh.e_shentsize));
    std::set<std::string> shared;
    for (std::uint32_t k = 0; k < sh->sh_size / sizeof(Elf32_Sym); ++k) {
        auto sym = in.at<Elf32_Sym>(sh->sh_offset + std::uint64_t{k} * sizeof(Elf32_Sym));
        unsigned type = ELF32_ST_TYPE(sym.st_info);
        bool absolute = sym.st_shndx == SHN_ABS;
        if (type != STT_FUNC && type != STT_OBJECT && !absolute && type != STT_NOTYPE)
            continue;
        auto name = strings.at(sym.st_name);
        if (!name || name->empty())
            continue;
        std::string full = demangle(name->data());
        if (full.empty() || full.starts_with('$'))
            continue;
        image.symbols.emplace(full, sym.st_value);
        if (type == STT_FUNC)
            image.names.emplace(sym.st_value & ~1u, full);
        std::string plain = plain_name(full);
        auto [it, inserted] = image.symbols.emplace(plain, sym.st_value);
        if (!inserted && it->second != sym.st_value && plain != full)
            shared.insert(plain);
    }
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

ElfImage parse_elf(std::span<const std::uint8_t> bytes, const std::string &origin, LoadWindow ram) {
    Reader in(bytes, origin);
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
    if (eh.e_phentsize != sizeof(Elf32_Phdr) || (eh.e_shnum && eh.e_shentsize != sizeof(Elf32_Shdr)))
        in.fail("malformed headers");
    ElfImage image;
    image.entry = eh.e_entry;
    read_segments(in, eh, ram, image);
    read_symbols(in, eh, image);
    return image;
}

ElfImage read_elf(const std::filesystem::path &path, LoadWindow ram) {
    return parse_elf(load_file(path, "file", kMaxElfFileBytes), path.string(), ram);
}

}  // namespace tarvo
