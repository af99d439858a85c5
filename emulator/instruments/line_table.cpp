/*
 * Decodes the line-number programs of .debug_line into address ranges, each tied to a file and a
 * line. read_line_table runs a new UnitReader over one unit after another, all sharing one Cursor
 * over the section and one Building that collects the result. A unit's header must be read first:
 * it gives the files and the opcode settings that its program is then read with. The program keeps
 * a current address, file and line, and a row becomes a range only when a later address shows
 * where it ends.
 */
#include "instruments/line_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/load_file.h"
#include "formats/elf.h"
#include "formats/elf_sections.h"

namespace tarvo {

namespace {

// DWARF's codes that the line programs use.
enum : std::uint8_t {
    kCopy = 1,
    kAdvancePc,
    kAdvanceLine,
    kSetFile,
    kSetColumn,
    kNegateStmt,
    kSetBasicBlock,
    kConstAddPc,
    kFixedAdvancePc,
    kSetPrologueEnd,
    kSetEpilogueBegin,
    kSetIsa,
};
enum : std::uint8_t { kEndSequence = 1, kSetAddress, kDefineFile, kSetDiscriminator };
enum : std::uint64_t { kPath = 1, kDirectoryIndex = 2 };
enum : std::uint64_t {
    kFormBlock2 = 0x03,
    kFormBlock4 = 0x04,
    kFormData2 = 0x05,
    kFormData4 = 0x06,
    kFormData8 = 0x07,
    kFormString = 0x08,
    kFormBlock = 0x09,
    kFormBlock1 = 0x0a,
    kFormData1 = 0x0b,
    kFormStrp = 0x0e,
    kFormUdata = 0x0f,
    kFormData16 = 0x1e,
    kFormLineStrp = 0x1f,
};

// Reads one section, every read checked against its end.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, const std::string &origin, const char *section)
        : bytes_(bytes), origin_(origin), section_(section) {}

    std::size_t offset() const { return at_; }
    std::size_t size() const { return bytes_.size(); }
    bool done() const { return at_ >= bytes_.size(); }
    void seek(std::uint64_t offset) {
        if (offset > bytes_.size())
            fail("runs past the end of the section");
        at_ = static_cast<std::size_t>(offset);
    }
    // The bytes left before `end` (an offset at or after this one), at least `n` of them.
    void need(std::uint64_t n, std::size_t end) const {
        if (n > end - at_)
            fail("runs past the end of its unit");
    }
    void skip(std::uint64_t n) {
        need(n, bytes_.size());
        at_ += static_cast<std::size_t>(n);
    }
    // Reads little-endian: the bytes 34 12 give 0x1234. A size above 8 would shift past the 64
    // bits of the result.
    std::uint64_t fixed(unsigned size) {
        if (size > bytes_.size() - at_)
            fail("runs past the end of the section");
        std::uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += size;
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
    // Each byte carries seven bits, lowest first, and a set top bit says another follows: 90 03
    // gives 0x10 + (3 << 7) = 400. Bytes beyond 64 bits are consumed but add nothing, since so
    // wide a shift is undefined.
    std::uint64_t uleb() {
        std::uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            std::uint8_t b = u8();
            if (shift < 64)
                v |= std::uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80))
                return v;
        }
    }
    std::int64_t sleb() {
        std::uint64_t v = 0;
        unsigned shift = 0;
        std::uint8_t b;
        do {
            b = u8();
            if (shift < 64)
                v |= std::uint64_t{b & 0x7fu} << shift;
            shift += 7;
        } while (b & 0x80);
        // Bit 6 of the last byte is the sign and fills the bits above: the single byte 7f becomes
        // -1.
        if (shift < 64 && (b & 0x40))
            v |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(v);
    }
    // The view points into the section's own bytes. An empty name is a valid result, which
    // header_v4 takes as the end of a list.
    std::string_view text() {
        auto rest = bytes_.subspan(at_);
        auto nul = std::find(rest.begin(), rest.end(), 0);
        if (nul == rest.end())
            fail("a name runs past the end of the section");
        std::string_view s(reinterpret_cast<const char *>(rest.data()), static_cast<std::size_t>(nul - rest.begin()));
        at_ += s.size() + 1;
        return s;
    }
    [[noreturn]] void fail(const std::string &what) const {
        throw LoadError(origin_ + ": " + section_ + " at offset " + std::to_string(at_) + ": " + what);
    }

private:
    std::span<const std::uint8_t> bytes_;
    // Held by reference, so the string must outlive the cursor; the temporary in
    // read_elf_line_table lasts until read_line_table has returned.
    const std::string &origin_;
    const char *section_;
    std::size_t at_ = 0;
};

// A name in .debug_line_str or .debug_str.
std::string_view string_at(std::span<const std::uint8_t> section, std::uint64_t offset, Cursor &in) {
    if (offset >= section.size())
        in.fail("a name's offset lies outside its string section");
    auto rest = section.subspan(static_cast<std::size_t>(offset));
    auto nul = std::find(rest.begin(), rest.end(), 0);
    if (nul == rest.end())
        in.fail("a name runs past the end of its string section");
    return {reinterpret_cast<const char *>(rest.data()), static_cast<std::size_t>(nul - rest.begin())};
}

std::string joined(std::string_view directory, std::string_view name) {
    if (directory.empty() || name.starts_with('/'))
        return std::string(name);
    return std::string(directory) + (directory.ends_with('/') ? "" : "/") + std::string(name);
}

struct Entry {
    std::string path;
    std::uint64_t directory = 0;
};

// The table as its units add to it: each file once, and the rows counted against the bound.
struct Building {
    LineTable table;
    std::unordered_map<std::string, std::uint32_t> index;
    std::size_t rows = 0;
};

class UnitReader {
public:
    UnitReader(Cursor &in, const LineSections &sections, Building &building)
        : in_(in), sections_(sections), building_(building) {}

    void read();

private:
    void header_v4();
    void header_v5();
    std::vector<Entry> entries_v5();
    std::uint64_t value(std::uint64_t form, std::string_view *text);
    void file(Entry entry);
    std::uint64_t count(std::uint64_t n) {
        if (n > kMaxLineHeaderEntries)
            in_.fail("lists " + std::to_string(n) + " entries, more than " + std::to_string(kMaxLineHeaderEntries));
        return n;
    }
    void program(std::size_t end);
    void row(std::uint32_t address, std::uint64_t file, std::uint64_t line);
    void end_sequence(std::uint32_t address);

    Cursor &in_;
    const LineSections &sections_;
    Building &building_;
    unsigned version_ = 0, offset_size_ = 4;
    std::uint8_t min_length_ = 1, line_base_range_ = 1, opcode_base_ = 1;
    std::int8_t line_base_ = 0;
    std::vector<std::uint8_t> opcode_lengths_;
    std::vector<std::string> directories_;
    std::vector<std::uint32_t> files_;  // the unit's file numbers -> the table's files
    unsigned first_file_ = 1;           // version 5 numbers from 0
    // The row waiting for the next address to end its range.
    std::optional<LineTable::Range> open_;
};

void UnitReader::read() {
    // A first word of 0xffffffff announces the 64-bit format: the real length follows in eight
    // bytes, and offsets in this unit are eight bytes wide too.
    std::uint64_t length = in_.fixed(4);
    if (length == 0xffffffff) {
        offset_size_ = 8;
        length = in_.fixed(8);
    } else if (length >= 0xfffffff0) {
        in_.fail("reserved unit length");
    }
    std::size_t start = in_.offset();
    in_.need(length, in_.size());
    std::size_t end = start + static_cast<std::size_t>(length);
    version_ = static_cast<unsigned>(in_.fixed(2));
    if (version_ < 2 || version_ > 5)
        in_.fail("line table version " + std::to_string(version_) + " (want 2 to 5)");
    if (version_ >= 5) {
        std::uint8_t address_size = in_.u8();
        in_.u8();  // segment selector size
        if (address_size != 4)
            in_.fail("addresses of " + std::to_string(address_size) + " bytes (want 4)");
    }
    std::uint64_t header_length = in_.fixed(offset_size_);
    in_.need(header_length, end);
    // Taken from the header's own length, so anything in the header beyond the tables read here is
    // stepped over by the seek below.
    std::size_t program_start = in_.offset() + static_cast<std::size_t>(header_length);
    min_length_ = in_.u8();
    if (version_ >= 4)
        in_.u8();  // operations per instruction: one on this processor
    in_.u8();      // is_stmt's default: every row counts, statement or not
    line_base_ = static_cast<std::int8_t>(in_.u8());
    line_base_range_ = in_.u8();
    if (line_base_range_ == 0)
        in_.fail("a line range of 0");
    opcode_base_ = in_.u8();
    if (opcode_base_ == 0)
        in_.fail("an opcode base of 0");
    opcode_lengths_.assign(opcode_base_, 0);
    for (unsigned i = 1; i < opcode_base_; ++i)
        opcode_lengths_[i] = in_.u8();
    if (version_ >= 5)
        header_v5();
    else
        header_v4();
    in_.seek(program_start);
    program(end);
    // Starts the next unit where this one's length says, even if the last instruction's operands
    // ran on past it.
    in_.seek(end);
}

void UnitReader::header_v4() {
    first_file_ = 1;
    // Versions before 5 don't list directory 0, so an empty entry keeps the numbers in step: the
    // first listed directory is 1.
    directories_.assign(1, "");
    for (std::string_view d = in_.text(); !d.empty(); d = in_.text()) {
        directories_.emplace_back(d);
        count(directories_.size());
    }
    for (std::string_view name = in_.text(); !name.empty(); name = in_.text()) {
        Entry e{std::string(name), in_.uleb()};
        in_.uleb();  // modification time
        in_.uleb();  // length
        file(std::move(e));
        count(files_.size());
    }
}

void UnitReader::header_v5() {
    first_file_ = 0;
    directories_.clear();
    // The directories must be complete before the files are read, as file() joins each path at
    // once. Directory 0 is a listed entry here.
    for (auto &d : entries_v5())
        directories_.push_back(std::move(d.path));
    for (auto &f : entries_v5())
        file(std::move(f));
}

std::vector<Entry> UnitReader::entries_v5() {
    std::uint8_t formats = in_.u8();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> format;
    for (unsigned i = 0; i < formats; ++i) {
        // Read into a variable first, because the order in which a call's arguments are evaluated
        // is not fixed.
        std::uint64_t type = in_.uleb();
        format.emplace_back(type, in_.uleb());
    }
    std::uint64_t n = count(in_.uleb());
    std::vector<Entry> entries;
    for (std::uint64_t k = 0; k < n; ++k) {
        Entry e;
        for (auto [type, form] : format) {
            std::string_view text;
            // Every field is read, wanted or not, because only its form tells where the next one
            // begins.
            std::uint64_t v = value(form, &text);
            if (type == kPath)
                e.path = std::string(text);
            else if (type == kDirectoryIndex)
                e.directory = v;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// String forms fill in text and return 0, number forms return the number and leave text alone, and
// the 16-byte and block forms are only stepped over.
std::uint64_t UnitReader::value(std::uint64_t form, std::string_view *text) {
    switch (form) {
    case kFormString:
        *text = in_.text();
        return 0;
    case kFormLineStrp:
        *text = string_at(sections_.line_str, in_.fixed(offset_size_), in_);
        return 0;
    case kFormStrp:
        *text = string_at(sections_.str, in_.fixed(offset_size_), in_);
        return 0;
    case kFormUdata:
        return in_.uleb();
    case kFormData1:
        return in_.fixed(1);
    case kFormData2:
        return in_.fixed(2);
    case kFormData4:
        return in_.fixed(4);
    case kFormData8:
        return in_.fixed(8);
    case kFormData16:
        in_.skip(16);
        return 0;
    case kFormBlock:
        in_.skip(in_.uleb());
        return 0;
    case kFormBlock1:
        in_.skip(in_.fixed(1));
        return 0;
    case kFormBlock2:
        in_.skip(in_.fixed(2));
        return 0;
    case kFormBlock4:
        in_.skip(in_.fixed(4));
        return 0;
    }
    in_.fail("an entry in form " + std::to_string(form) + ", which a line table does not use");
}

// Gives the entry the unit's next file number, even when the path is already in the table, so
// later numbers don't shift: two entries for src/a.c both lead to the same place in table.files. A
// directory number out of range leaves the name without a directory.
void UnitReader::file(Entry entry) {
    std::string_view directory =
        entry.directory < directories_.size() ? std::string_view(directories_[entry.directory]) : std::string_view();
    std::string path = joined(directory, entry.path);
    auto &[table, index, rows] = building_;
    auto [it, added] = index.try_emplace(path, static_cast<std::uint32_t>(table.files.size()));
    if (added)
        table.files.push_back(path);
    files_.push_back(it->second);
}

void UnitReader::row(std::uint32_t address, std::uint64_t file, std::uint64_t line) {
    if (++building_.rows > kMaxLineRows)
        in_.fail("more than " + std::to_string(kMaxLineRows) + " rows");
    end_sequence(address);
    if (file < first_file_ || file - first_file_ >= files_.size() || line == 0 || line > 0xffffffffu)
        return;
    // File 1 is files_[0] in versions 2 to 4 and files_[1] in version 5. The end is only filled in
    // once the next address is known.
    open_ = LineTable::Range{address, address, files_[file - first_file_], static_cast<std::uint32_t>(line)};
}

void UnitReader::end_sequence(std::uint32_t address) {
    if (open_ && address > open_->begin) {
        open_->end = address;
        building_.table.ranges.push_back(*open_);
    }
    open_.reset();
}

void UnitReader::program(std::size_t end) {
    std::uint32_t address = 0;
    std::uint64_t file_number = 1, line = 1;
    auto reset = [&] { address = 0, file_number = 1, line = 1; };
    auto advance = [&](std::uint64_t operations) { address += static_cast<std::uint32_t>(operations * min_length_); };
    while (in_.offset() < end) {
        std::uint8_t op = in_.u8();
        // A special opcode moves address and line and makes a row. With opcode base 13, line base
        // -5, line range 14 and min_length_ 2, opcode 75 gives 62: 62 / 14 = 4 steps, so 8 bytes,
        // and 62 % 14 = 6, so one line on. Tested before the switch, because a low base makes
        // special opcodes of numbers named there.
        if (op >= opcode_base_) {
            unsigned adjusted = op - opcode_base_;
            advance(adjusted / line_base_range_);
            line += static_cast<std::uint64_t>(line_base_ + static_cast<int>(adjusted % line_base_range_));
            row(address, file_number, line);
            continue;
        }
        switch (op) {
        case 0: {
            std::uint64_t length = in_.uleb();
            if (length == 0)
                in_.fail("an extended opcode of no length");
            in_.need(length, end);
            // The length counts the sub-opcode byte too. The seek to next steps over unknown
            // sub-opcodes and over operands left unread, such as the time and length of
            // kDefineFile.
            std::size_t next = in_.offset() + static_cast<std::size_t>(length);
            std::uint8_t sub = in_.u8();
            if (sub == kEndSequence) {
                // The address here is the first one past the code, so it closes the last row
                // without opening another.
                end_sequence(address);
                reset();
            } else if (sub == kSetAddress) {
                // The operand is what the length leaves after the sub-opcode, read up to the 8
                // bytes that fixed can hold; the low 32 bits are kept.
                address = static_cast<std::uint32_t>(
                    in_.fixed(static_cast<unsigned>(std::min<std::uint64_t>(length - 1, 8))));
            } else if (sub == kDefineFile) {
                Entry e{std::string(in_.text()), in_.uleb()};
                file(std::move(e));
            }
            in_.seek(next);
            break;
        }
        case kCopy:
            row(address, file_number, line);
            break;
        case kAdvancePc:
            advance(in_.uleb());
            break;
        case kAdvanceLine:
            line += static_cast<std::uint64_t>(in_.sleb());
            break;
        case kSetFile:
            file_number = in_.uleb();
            break;
        case kConstAddPc:
            // The address step of special opcode 255, without its line step or row: with base 13
            // and range 14, 242 / 14 = 17 steps.
            advance((255u - opcode_base_) / line_base_range_);
            break;
        case kFixedAdvancePc:
            address += static_cast<std::uint32_t>(in_.fixed(2));
            break;
        case kNegateStmt:
        case kSetBasicBlock:
        case kSetPrologueEnd:
        case kSetEpilogueBegin:
            break;
        default:
            // kSetColumn, kSetIsa, and opcodes of later versions: their operands are skipped.
            for (unsigned i = 0; i < opcode_lengths_[op]; ++i)
                in_.uleb();
        }
    }
    // A row still open has no known end and is dropped.
    open_.reset();
}

}  // namespace

LineTable read_line_table(const LineSections &sections, const std::string &origin) {
    Building building;
    Cursor in(sections.line, origin, ".debug_line");
    while (!in.done())
        UnitReader(in, sections, building).read();
    // A plain return would not move a member of a local, and the whole table would be copied.
    return std::move(building.table);
}

LineTable read_elf_line_table(const std::filesystem::path &elf) {
    constexpr std::string_view kNames[] = {".debug_line", ".debug_line_str", ".debug_str"};
    auto file = load_file(elf, "file", kMaxElfFileBytes);
    auto sections = read_elf_sections(file, elf.string(), kNames);
    // A missing section becomes an empty span: without .debug_line no unit is read, and without a
    // string section a name that refers to it fails.
    auto bytes = [&](std::string_view name) {
        auto it = sections.find(name);
        return it == sections.end() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(it->second);
    };
    return read_line_table({bytes(".debug_line"), bytes(".debug_line_str"), bytes(".debug_str")}, elf.string());
}

}  // namespace tarvo
