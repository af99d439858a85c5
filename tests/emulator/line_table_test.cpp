// The DWARF line-table reader: the same two lines from a version 3 and a version 5 table, and
// every malformed table refused with a message instead of a wrong answer or a fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/elf.h"
#include "instruments/line_table.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes small .debug_line sections byte by byte and gives them to read_line_table. Unit holds a
// well-formed table by default; a test changes a field or two and calls bytes(), which computes
// the lengths from what it wrote, so that nothing but the changed field is wrong. The helpers
// write little-endian words and NUL-terminated text. The last test reads the table of the real
// game instead.
void put32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_text(Bytes &b, const char *s) {
    for (; *s; ++s)
        b.push_back(static_cast<std::uint8_t>(*s));
    b.push_back(0);
}

// A unit with lines 10 and 11 of /src/a.cpp at 0x0c100000 and 0x0c100004, ending at 0x0c100008.
struct Unit {
    // Picks the header's layout in bytes(). A number the reader does not support is written all
    // the same, so that it can be seen refused.
    unsigned version = 3;
    // With a line base of -5 and a first special opcode of 13, the program's opcode 47 gives 47 -
    // 13 = 34. Then 34 / 14 = 2 instruction units of 2 bytes move the address by 4, and -5 + 34 %
    // 14 = 1 moves the line from 10 to 11.
    std::uint8_t line_range = 14;
    Bytes files_v5_count = {1};                           // ULEB128
    std::uint32_t directory_offset = 0;                   // into .debug_line_str
    Bytes program = {0x00, 5, 2, 0x00, 0x00, 0x10, 0x0c,  // set address 0x0c100000
                     0x03, 9,                             // line 10
                     0x01,                                // row
                     47,                                  // special: 4 bytes on, line 11, row
                     0x02, 2,                             // 4 bytes on
                     0x00, 1, 1};                         // end of the sequence

    Bytes bytes() const {
        // In order: the smallest instruction length, the statement default, the line base, the
        // line range, the first special opcode, and the operand counts of the 12 standard opcodes
        // below it.
        Bytes header = {2, 1, static_cast<std::uint8_t>(-5), line_range, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
        if (version >= 4)
            header.insert(header.begin() + 1, 1);  // operations per instruction
        if (version >= 5) {
            header.insert(header.end(), {1, 1, 0x1f, 1});  // directories: a path in .debug_line_str
            put32(header, directory_offset);
            header.insert(header.end(), {2, 1, 0x08, 2, 0x0b});  // files: a path and a directory index
            header.insert(header.end(), files_v5_count.begin(), files_v5_count.end());
            put_text(header, "a.cpp");
            // Directory index 0, the /src that kLineStr holds.
            header.push_back(0);
        } else {
            // Before version 5 both lists end with an empty entry. The file names directory 1,
            // because listed directories are numbered from 1 there; its time and length are 0.
            put_text(header, "/src");
            header.push_back(0);
            put_text(header, "a.cpp");
            header.insert(header.end(), {1, 0, 0, 0});
        }
        Bytes body;
        body.push_back(static_cast<std::uint8_t>(version));
        body.push_back(0);
        // Version 5 puts the address size and the segment selector size before the header length.
        if (version >= 5)
            body.insert(body.end(), {4, 0});
        // Counts from just after itself to the first opcode, which is how a reader finds the
        // program.
        put32(body, static_cast<std::uint32_t>(header.size()));
        body.insert(body.end(), header.begin(), header.end());
        Bytes code = program;
        if (version >= 5)
            code.insert(code.begin(), {0x04, 0});  // file 0: version 5 numbers files from 0
        body.insert(body.end(), code.begin(), code.end());
        Bytes unit;
        // The unit length does not include its own four bytes.
        put32(unit, static_cast<std::uint32_t>(body.size()));
        unit.insert(unit.end(), body.begin(), body.end());
        return unit;
    }
};

const Bytes kLineStr = {'/', 's', 'r', 'c', 0};

LineTable read(const Bytes &line) { return read_line_table({line, kLineStr, {}}, "test.elf"); }

TEST(LineTableTest, VersionsThreeAndFiveGiveTheSameLines) {
    for (unsigned version : {3u, 4u, 5u}) {
        Unit unit;
        unit.version = version;
        LineTable table = read(unit.bytes());
        ASSERT_EQ(table.files, std::vector<std::string>{"/src/a.cpp"}) << "version " << version;
        ASSERT_EQ(table.ranges.size(), 2u) << "version " << version;
        EXPECT_EQ(table.ranges[0].begin, 0x0c100000u);
        EXPECT_EQ(table.ranges[0].end, 0x0c100004u);
        EXPECT_EQ(table.ranges[0].line, 10u);
        EXPECT_EQ(table.ranges[1].begin, 0x0c100004u);
        EXPECT_EQ(table.ranges[1].end, 0x0c100008u);
        EXPECT_EQ(table.ranges[1].line, 11u) << "version " << version;
    }
}

TEST(LineTableTest, MalformedTablesAreRefusedWithTheirOffset) {
    struct Case {
        const char *what;
        std::function<Bytes()> make;
    };
    const Case cases[] = {
        {"a unit length cut short",
         [] {
             // Two bytes, where the length alone takes four.
             return Bytes{0x10, 0};
         }},
        {"a unit longer than the section",
         [] {
             Bytes b = Unit().bytes();
             // The length at the front still counts the three bytes taken off the end.
             b.resize(b.size() - 3);
             return b;
         }},
        {"version 1",
         [] {
             Unit u;
             u.version = 1;
             return u.bytes();
         }},
        {"version 6",
         [] {
             Unit u;
             u.version = 6;
             return u.bytes();
         }},
        {"a line range of 0",
         [] {
             Unit u;
             // Special opcodes are divided by the line range, so 0 has to be caught before the
             // first of them.
             u.line_range = 0;
             return u.bytes();
         }},
        {"more files than a header may list",
         [] {
             Unit u;
             u.version = 5;
             // Seven bits a byte, lowest first: this is 2^21 - 1 = 2097151 files, with only one
             // entry behind it.
             u.files_v5_count = {0xff, 0xff, 0x7f};
             return u.bytes();
         }},
        {"a directory's name outside .debug_line_str",
         [] {
             Unit u;
             u.version = 5;
             // The string section is 5 bytes long.
             u.directory_offset = 100;
             return u.bytes();
         }},
        {"an extended opcode past its unit",
         [] {
             Unit u;
             // Claims 64 bytes where a single one is left.
             u.program = {0x00, 0x40, 2};
             return u.bytes();
         }},
        {"an extended opcode's length that wraps around",
         [] {
             Unit u;
             // The length decodes to 2^64 - 2. Added to a 64-bit position it lands two bytes
             // before it, so a check of the form position + length <= end would let it through.
             u.program = {0x00, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 2};
             return u.bytes();
         }},
        {"a 64-bit unit length that wraps around",
         [] { return Bytes{0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 3, 0}; }},
    };
    for (const auto &c : cases) {
        try {
            // The bytes are made and read inside the try; an exception of another type than
            // LoadError is not caught here and fails the test.
            read(c.make());
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const LoadError &e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("test.elf: .debug_line at offset "))
                << c.what << ": " << e.what();
        }
    }
}

TEST(LineTableTest, TheGamesTableCoversItsHandlers) {
    LineTable table = read_elf_line_table(firmware_path("game.elf"));
    ElfImage game = read_elf(firmware_path("game.elf"));
    std::uint32_t dummy_move = *game.find("dummy_move");
    bool found = false;
    // Ranges are half open: an address equal to `end` belongs to the next one.
    for (const auto &r : table.ranges)
        if (r.begin <= dummy_move && dummy_move < r.end)
            found = table.files[r.file].ends_with("proyecto/main.cpp");
    EXPECT_TRUE(found) << "dummy_move's first instruction has no line of proyecto/main.cpp";
}

}  // namespace
}  // namespace tarvo::test
