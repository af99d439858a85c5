/*
 * Feeds short map texts to the load map parser through string streams, then checks the parsed
 * entries, the layout check and the two generated texts. A map line carries no size, so
 * layout_error fills sizes in before it calls check_layout. The stream is named assets/assets.map,
 * which is why the expected messages begin with that path.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "loadmap.h"
#include "tool_error.h"

namespace {

std::vector<tools::MapEntry> parse(const std::string &text) {
    std::istringstream in(text);
    return tools::parse_load_map(in, "assets/assets.map");
}

// Takes the entries by value, so one parsed list can be tried with several sets of sizes. An empty
// result means the layout was accepted. `sizes` needs at least one element per entry, as it is
// indexed unchecked.
std::string layout_error(std::vector<tools::MapEntry> entries, std::vector<std::uint64_t> sizes) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].size = sizes[i];
    try {
        tools::check_layout(entries, "assets/assets.map");
        return "";
    } catch (const tools::ToolError &error) {
        return error.what();
    }
}

// The addresses are not in ascending order: landscape lies below firemen but comes after it. The
// asset that follows in memory is therefore not the one on the next line.
const char *const kMap = "# comment\n"
                         "0x0c260000 firemen.bmp\n"
                         "\n"
                         "0x0c250000 landscape.bmp\n"
                         "0x0c4fa000 gamewin.wav\n";

TEST(LoadMap, ParsesEntriesWithTheirLines) {
    auto entries = parse(kMap);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].address, 0x0c260000u);
    EXPECT_EQ(entries[0].file, "firemen.bmp");
    EXPECT_EQ(entries[1].line, 4);
    EXPECT_EQ(entries[2].address, 0x0c4fa000u);
}

TEST(LoadMap, ChecksEachFileAgainstTheNextAddressAndRam) {
    auto entries = parse(kMap);
    // Sizes in map order: firemen, landscape, gamewin.
    EXPECT_EQ(layout_error(entries, {0x800, 0x10000, 512044}), "") << "landscape ends exactly where firemen starts";
    // One byte more than the gap: 0x0c250000 + 0x10001 - 1 = 0x0c260000, the first byte of
    // firemen. Ranges in messages include their last byte.
    EXPECT_EQ(layout_error(entries, {0x800, 0x10001, 512044}),
              "assets/assets.map:4: landscape.bmp (0x0c250000-0x0c260000) runs into firemen.bmp "
              "at 0x0c260000");
    // Without the + 1 the file would end on the last RAM byte, 0x0c7fffff.
    EXPECT_EQ(layout_error(entries, {0x800, 0x10000, 0x0c800000 - 0x0c4fa000 + 1}),
              "assets/assets.map:5: gamewin.wav (0x0c4fa000-0x0c800000) does not fit in RAM "
              "(0x0c000000-0x0c7fffff)");
    EXPECT_EQ(layout_error(parse("0x0bfffff0 x.bin\n"), {4}),
              "assets/assets.map:1: x.bin (0x0bfffff0-0x0bfffff3) does not fit in RAM "
              "(0x0c000000-0x0c7fffff)");
}

TEST(LoadMap, RejectsBadLines) {
    EXPECT_THROW(parse("0x0c25zz00 a.bmp\n"), tools::ToolError);
    EXPECT_THROW(parse("0x0c250000\n"), tools::ToolError);
    EXPECT_THROW(parse("0x0c250000 a.bmp b.bmp\n"), tools::ToolError);
    try {
        parse("# c\n12345 a.bmp\n");
        ADD_FAILURE() << "no error for an address without 0x";
    } catch (const tools::ToolError &error) {
        EXPECT_STREQ(error.what(), "assets/assets.map:2: bad address '12345', want hexadecimal such as "
                                   "0x0c250000");
    }
}

TEST(LoadMap, GdbScriptRestoresAssetsThenLoadsAndEntersMain) {
    auto script = tools::format_gdb_script(parse(kMap), "assets/assets.map");
    auto at = [&](const std::string &text) { return script.find(text); };
    // These are ASSERTs because the comparisons below mean nothing if the restore lines were not
    // found.
    ASSERT_NE(at("restore firemen.bmp binary 0x0c260000\n"), std::string::npos);
    ASSERT_NE(at("restore landscape.bmp binary 0x0c250000\n"), std::string::npos);
    ASSERT_NE(at("restore gamewin.wav binary 0x0c4fa000\n"), std::string::npos);
    EXPECT_LT(at("restore gamewin.wav"), at("\nload\n")) << "assets first, the ELF after";
    EXPECT_LT(at("\nload\n"), at("&__bss_start"));
    EXPECT_NE(at("&__bss_end"), std::string::npos);
    EXPECT_NE(at("set $cpsr = 0xd3\n"), std::string::npos);
    EXPECT_NE(at("set $pc = main\n"), std::string::npos);
}

TEST(LoadMap, WrittenMapReadsBackTheSameEntries) {
    auto entries = parse(kMap);
    for (auto &entry : entries)
        entry.size = 16;
    // Line numbers and sizes are not compared: the written map need not keep the source's lines,
    // and parsing does not measure files.
    auto again = parse(tools::format_load_map(entries, "assets/assets.map"));
    ASSERT_EQ(again.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(again[i].address, entries[i].address);
        EXPECT_EQ(again[i].file, entries[i].file);
    }
}

}  // namespace
