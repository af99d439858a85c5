// Loading firmware images and asset maps: good files load, bad ones are refused with a message
// that names the file and says what is wrong.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "board/board.h"
#include "command.h"
#include "formats/assets.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Writes good and bad files into a directory of its own and loads them. load_error and map_error
// turn a LoadError into its text and a good load into an empty string, so a test is mostly a table
// of inputs and the words their message must hold. TinyElf makes images with chosen segments and
// symbols, for faults a built image does not have. NotAFileTest adds paths that are no regular
// file or are too large, and tries them as image, asset and load map, also through the command
// line.
class LoaderTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("tarvo-loader-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string &name, const std::string &bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is handed out.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::string load_error(const fs::path &elf) {
        // A new board for each call, so that no image loaded earlier can influence the result.
        Board board;
        try {
            board.load_elf(elf);
        } catch (const LoadError &e) {
            return e.what();
        }
        return "";
    }
    std::string map_error(const std::string &map) {
        try {
            // RAM is 8 MiB from 0x0c000000, so its last byte is at 0x0c7fffff. The map is written
            // into `dir`, where its entries find the files they name without a folder.
            read_asset_map(write("assets.map", map), 0x0c000000, 8u << 20);
        } catch (const LoadError &e) {
            return e.what();
        }
        return "";
    }
};

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
void append(std::string &out, const T &value) {
    // Copies the value as it lies in memory. The image declares itself little-endian, so this
    // holds on a little-endian host.
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// A hand-made ARM executable: the ELF header, its program headers, four bytes of code, and, when
// there are symbols, a string table, the symbol table(s) and the section headers naming them.
struct TinyElf {
    // One loadable segment of four bytes, at the address that header() gives as the entry point.
    // with_strings() keeps it; with_segments() replaces it.
    std::vector<Elf32_Phdr> segments{{PT_LOAD, 0, 0x0c100000, 0x0c100000, 4, 4, PF_R | PF_X, 4}};
    std::string strings;  // the string table's bytes, as given (a NUL is not added)
    std::vector<Elf32_Sym> symbols;
    // How many symbol table headers are written. They all describe the same symbols, so 2 makes an
    // image whose only fault is the second table.
    unsigned symbol_tables = 1;

    static constexpr std::uint32_t kCodeOffset = sizeof(Elf32_Ehdr);  // segments' offsets count from here

    Elf32_Ehdr header() const {
        Elf32_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = ELFCLASS32;
        eh.e_ident[EI_DATA] = ELFDATA2LSB;
        eh.e_ident[EI_VERSION] = EV_CURRENT;
        eh.e_type = ET_EXEC;
        eh.e_machine = EM_ARM;
        eh.e_version = EV_CURRENT;
        eh.e_entry = 0x0c100000;
        eh.e_phoff = sizeof(Elf32_Ehdr);
        eh.e_ehsize = sizeof(Elf32_Ehdr);
        eh.e_phentsize = sizeof(Elf32_Phdr);
        eh.e_phnum = segments.size();
        eh.e_shentsize = sizeof(Elf32_Shdr);
        // The section fields are still 0 here; bytes() fills them in once it knows where the
        // sections go.
        return eh;
    }

    std::string bytes() const {
        const std::uint32_t ph_size = segments.size() * sizeof(Elf32_Phdr);
        // The 4 is the code between the program headers and the strings, so an image with symbols
        // needs the default segment. For tiny.elf the strings are at 52 + 32 + 4 = 88, the symbols
        // at 88 + 11 = 99 and the section headers at 99 + 2 * 16 = 131. Nothing is padded, so the
        // reader meets tables at odd offsets.
        const std::uint32_t strings_at = kCodeOffset + ph_size + 4;
        const std::uint32_t symbols_at = strings_at + strings.size();
        const std::uint32_t sections_at = symbols_at + symbols.size() * sizeof(Elf32_Sym);
        const bool has_sections = !symbols.empty();
        Elf32_Ehdr eh = header();
        eh.e_shoff = has_sections ? sections_at : 0;
        // The empty first header and the string table, then the symbol tables.
        eh.e_shnum = has_sections ? 2 + symbol_tables : 0;
        std::string out;
        append(out, eh);
        // A copy, so that moving the offset leaves the segment in the object as it was.
        for (auto ph : segments) {
            // A segment's offset is given relative to the end of the program headers, since their
            // number is not known until here: offset 0 becomes 84 with one segment.
            ph.p_offset += kCodeOffset + ph_size;
            append(out, ph);
        }
        // Code is written only for a single segment that claims exactly four bytes. Any other
        // claim stays unfulfilled, which is how file-bytes.elf comes to promise 1 MiB it does not
        // hold. The length is passed to std::string because the code starts with NULs.
        if (segments.size() == 1 && segments[0].p_filesz == 4)
            out += std::string("\x00\x00\xa0\xe1", 4);  // mov r0, r0
        if (!has_sections)
            return out;
        out += strings;
        for (const auto &sym : symbols)
            append(out, sym);
        // ELF reserves section 0 as an empty entry. That makes the string table section 1, the
        // number the symbol tables below give as their link.
        append(out, Elf32_Shdr{});
        append(out, Elf32_Shdr{0, SHT_STRTAB, 0, 0, strings_at, std::uint32_t(strings.size()), 0, 0, 1, 0});
        for (unsigned k = 0; k < symbol_tables; ++k)
            append(out, Elf32_Shdr{0, SHT_SYMTAB, 0, 0, symbols_at, std::uint32_t(symbols.size() * sizeof(Elf32_Sym)),
                                   1, 0, 4, sizeof(Elf32_Sym)});
        return out;
    }
};

Elf32_Sym function_symbol(std::uint32_t name) {
    // The 1 at the end is the symbol's section; 0 there would mark it as undefined.
    return {name, 0x0c100000, 4, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 1};
}

// With no file bytes the segment is memory to be cleared, so the file need hold nothing for it and
// only its address range is on trial.
Elf32_Phdr ram_segment(std::uint32_t address, std::uint32_t memory_bytes, std::uint32_t file_bytes = 0) {
    return {PT_LOAD, 0, address, address, file_bytes, memory_bytes, PF_R | PF_W, 4};
}

TinyElf with_segments(std::vector<Elf32_Phdr> segments) {
    TinyElf elf;
    elf.segments = std::move(segments);
    return elf;
}

TinyElf with_strings(std::string strings, std::uint32_t name, unsigned symbol_tables = 1) {
    TinyElf elf;
    elf.strings = std::move(strings);
    // ELF reserves symbol 0 as an empty entry, so the function comes second.
    elf.symbols = {Elf32_Sym{}, function_symbol(name)};
    elf.symbol_tables = symbol_tables;
    return elf;
}

TEST_F(LoaderTest, TheBuiltImageLoadsWithItsLayoutSymbols) {
    Board board;
    board.load_elf(firmware_path("game.elf"));
    EXPECT_EQ(hex32(board.image().entry), "0x0c100000");
    EXPECT_EQ(hex32(board.symbol("main")), "0x0c100000");
    for (const char *name : {"_code_start", "_image_start", "_code_end", "_data_start", "_code_size", "_data_end",
                             "_image_end", "end", "_data_size", "_total_size"})
        EXPECT_TRUE(board.find_symbol(name)) << name;
    // The data follows the code with no gap, which is why the two sizes add up to the total.
    EXPECT_EQ(board.symbol("_code_end"), board.symbol("_data_start"));
    EXPECT_EQ(board.symbol("_data_end"), board.symbol("end"));
    EXPECT_EQ(board.symbol("_total_size"), board.symbol("_code_size") + board.symbol("_data_size"));
}

TEST_F(LoaderTest, BadImagesAreRefusedWithTheirReason) {
    // The two cuts below keep the whole 52-byte ELF header, so the file is recognised as ELF and
    // the refusal must come from checking what the header points to.
    std::string good = file_bytes(firmware_path("testbench.elf"));
    struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"empty.elf", "", "not an ELF file"},
        {"text.elf", "hello, this is not a program at all", "not an ELF file"},
        {"cut.elf", good.substr(0, 60), "truncated"},
        {"headers-only.elf", good.substr(0, 300), "truncated"},
    };
    for (const auto &c : cases) {
        std::string message = load_error(write(c.name, c.bytes));
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_NE(load_error(dir / "missing.elf").find("cannot open"), std::string::npos);
}

TEST_F(LoaderTest, AHandMadeImageLoadsWithItsSymbol) {
    // The explicit length of 11 keeps both NULs; without it the string would end at the first one
    // and be empty. The name starts at offset 1, after the leading NUL.
    ElfImage image = read_elf(write("tiny.elf", with_strings(std::string("\0tiny_main\0", 11), 1).bytes()));
    ASSERT_EQ(image.segments.size(), 1u);
    EXPECT_EQ(hex32(image.segments[0].address), "0x0c100000");
    EXPECT_EQ(image.find("tiny_main"), 0x0c100000u);
}

// Sizes and offsets a file claims are checked before anything is allocated or read for them: a
// segment of 4 GiB in an 84-byte file is refused at once, and every string read stays inside
// its table.
TEST_F(LoaderTest, ImagesThatClaimMoreThanTheyHoldAreRefused) {
    // In wraps.elf, 0xfffffff0 + 0x20 is 0x10 in 32 bits, so an end computed that way would look
    // harmless. below-ram.elf starts 4 bytes before RAM and ends 4 bytes inside it. The 500
    // segments of overlapping.elf would take 4000 MiB if each were given its memory before being
    // compared with the others; the message names the second one.
    struct {
        const char *name;
        TinyElf elf;
        const char *reason;
    } cases[] = {
        {"4gib.elf", with_segments({ram_segment(0x0c000000, 0xffffffff)}),
         "segment 0 (0x0c000000-0x10bfffffe) lies outside RAM (0x0c000000-0x0c7fffff)"},
        {"wraps.elf", with_segments({ram_segment(0xfffffff0, 0x20)}), "lies outside RAM"},
        {"below-ram.elf", with_segments({ram_segment(0x0bfffffc, 8)}), "lies outside RAM"},
        {"overlapping.elf", with_segments(std::vector<Elf32_Phdr>(500, ram_segment(0x0c000000, 8u << 20))),
         "segment 1 (0x0c000000-0x0c7fffff) overlaps the segment at 0x0c000000"},
        {"file-bytes.elf", with_segments({ram_segment(0x0c100000, 0x100000, 0x100000)}), "truncated"},
        {"unterminated.elf", with_strings(std::string("\0main", 5), 1), "a symbol name runs past the end"},
        {"two-tables.elf", with_strings(std::string("\0main\0", 6), 1, 2), "more than one symbol table"},
    };
    for (const auto &c : cases) {
        std::string message = load_error(write(c.name, c.elf.bytes()));
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
}

// Whatever sits at the path, a loader reads only a regular file, and only up to a size limit.
class NotAFileTest : public LoaderTest {
protected:
    void SetUp() override {
        // The base class makes `dir`, which the entries below need; its TearDown removes them
        // again.
        LoaderTest::SetUp();
        fs::create_directories(dir / "folder");
        // Nothing ever writes to this FIFO, so an ordinary open for reading would wait for good. A
        // loader has to find out what it is first.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        std::ofstream(dir / "huge.bin");
        // 65 * 2^20 = 68157440 bytes, the size that the expected message quotes.
        fs::resize_file(dir / "huge.bin", 65u << 20);  // sparse: takes no disk space
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    // A function and not a constant, because the paths depend on the test's own directory.
    std::vector<Case> cases() const {
        return {{(dir / "folder").string(), "is a folder, not a file"},
                {(dir / "fifo").string(), "is a FIFO, not a regular file"},
                {"/dev/zero", "is a device or socket, not a regular file"},
                {(dir / "huge.bin").string(), "holds 68157440 bytes, over the limit of"}};
    }
};

TEST_F(NotAFileTest, ImagesAreRegularFilesOfBoundedSize) {
    for (const auto &c : cases()) {
        std::string message = load_error(c.path);
        EXPECT_NE(message.find(c.path + ": " + c.reason), std::string::npos) << c.path << ": " << message;
    }
}

TEST_F(NotAFileTest, AssetsAndTheLoadMapAreRegularFilesOfBoundedSize) {
    for (const auto &c : cases()) {
        // Each path is tried first as an asset named in a map, where the message starts with the
        // map's name and line, and then as the map itself, where there is no line to name.
        std::string message = map_error("0x0c250000 " + c.path + "\n");
        EXPECT_NE(message.find("assets.map:1: " + c.path + ": " + c.reason), std::string::npos) << message;
        try {
            read_asset_map(c.path, 0x0c000000, 8u << 20);
            ADD_FAILURE() << "read " << c.path << " as a load map";
        } catch (const LoadError &e) {
            EXPECT_NE(std::string(e.what()).find(c.path + ": " + c.reason), std::string::npos) << e.what();
        }
    }
}

// The command line turns each of these into a message and status 2, the emulator never crashing.
TEST_F(NotAFileTest, TheEmulatorRefusesThemWithStatusTwo) {
    write("a.bin", "a");
    // Ends with the option that takes the path, which is appended directly. The short run time
    // ends the run soon if a file is accepted against expectation.
    const std::string elf = " --headless --run-for 0.1 --elf ";
    for (const auto &c : cases()) {
        CommandResult r = run_command(std::string(TARVO_EMULATOR) + elf + c.path + " 2>&1");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    }
    // The asset exists and the image below is a good one, so only the address can be the cause of
    // the refusal.
    write("wraps.map", "-1 a.bin\n");
    CommandResult r = run_command(std::string(TARVO_EMULATOR) + elf + firmware_path("testbench.elf") + " --assets " +
                                  (dir / "wraps.map").string() + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("wraps.map:1: `-1` is not an address"), std::string::npos) << r.output;
}

TEST_F(LoaderTest, AssetMapEntriesMustFitInRamAndNotOverlap) {
    // a.bin covers 0x0c250000 up to, but not including, 0x0c250100. b.bin may therefore start at
    // 0x0c250100, while at 0x0c2500f0 it would share the last 16 bytes.
    write("a.bin", std::string(0x100, 'a'));
    write("b.bin", std::string(0x10, 'b'));
    EXPECT_EQ(map_error("# pictures\n0x0c250000 a.bin\n0x0c250100 b.bin  # right after\n"), "");
    std::string overlap = map_error("0x0c250000 a.bin\n0x0c2500f0 b.bin\n");
    EXPECT_NE(overlap.find("assets.map:2: 0x0c2500f0 overlaps a.bin (0x0c250000-0x0c250100"), std::string::npos)
        << overlap;
    EXPECT_NE(map_error("0x0c250000 nothing.bin\n").find("nothing.bin: cannot open the file"), std::string::npos);
    EXPECT_NE(map_error("0x0c250000\n").find("want `ADDRESS FILE`"), std::string::npos);
}

// Addresses are 32-bit numbers and ranges are compared without wrapping: an address near the top
// of 64 bits once wrapped past the RAM check and had its file copied far outside RAM.
TEST_F(LoaderTest, AssetAddressesOutsideRamOrThirtyTwoBitsAreRefused) {
    write("b.bin", std::string(0x10, 'b'));
    // 0x100000000 is the first number that needs more than 32 bits. 0xfffffff8 does fit, but with
    // the file's 16 bytes its end would wrap to 8. At 0x0c7ffff8 the start is inside RAM and the
    // last 8 bytes are not, hence the different message.
    struct {
        const char *address;
        const char *reason;
    } cases[] = {
        {"-1", "`-1` is not an address"},
        {"-0x10", "`-0x10` is not an address"},
        {"0xffffffffffffffff", "`0xffffffffffffffff` is not an address"},
        {"18446744073709551615", "`18446744073709551615` is not an address"},
        {"0x100000000", "`0x100000000` is not an address"},
        {"0x0c25zz00", "`0x0c25zz00` is not an address"},
        {"0xfffffff8", "b.bin at 0xfffffff8 lies outside RAM (0x0c000000-0x0c7fffff)"},
        {"0x0bfffff8", "b.bin at 0x0bfffff8 lies outside RAM"},
        {"0x0c800000", "b.bin at 0x0c800000 lies outside RAM"},
        {"0x0c7ffff8", "b.bin (0x0c7ffff8-0x0c800008) does not fit in RAM (0x0c000000-0x0c7fffff)"},
    };
    for (const auto &c : cases) {
        std::string message = map_error(std::string(c.address) + " b.bin\n");
        // The line number is part of what is checked, so that the user can find the entry.
        EXPECT_NE(message.find(std::string("assets.map:1: ") + c.reason), std::string::npos) << message;
    }
    // The end, 0x0c800000, is one past the last byte of RAM and still allowed.
    EXPECT_EQ(map_error("0x0c7ffff0 b.bin\n"), "") << "the last 16 bytes of RAM";
    // The two numbers are 0x0c050000 and 0x0c060000, far enough apart not to overlap.
    EXPECT_EQ(map_error("201654272 b.bin\n01401400000 b.bin\n"), "") << "decimal and octal, as C writes them";
}

TEST_F(LoaderTest, AssetsMayNotOverlapTheImage) {
    write("a.bin", std::string(0x100, 'a'));
    Board board;
    // The image has to be loaded first: the map's address lies well inside RAM and would be
    // accepted on a board without one.
    board.load_elf(firmware_path("testbench.elf"));
    write("image.map", "0x0c100010 a.bin\n");
    try {
        board.load_assets(dir / "image.map");
        FAIL() << "loaded over the image";
    } catch (const LoadError &e) {
        EXPECT_NE(std::string(e.what()).find("overlaps the firmware image"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tarvo::test
