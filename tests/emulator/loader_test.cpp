// Loading firmware images and asset maps: good files load, bad ones are refused with a message
// that names the file and says what is wrong.
#include <gtest/gtest.h>

#include <fstream>

#include "board.h"
#include "core/assets.h"
#include "testbench.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class LoaderTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("tarvo-loader-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string &name, const std::string &bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::string load_error(const fs::path &elf) {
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

TEST_F(LoaderTest, TheBuiltImageLoadsWithItsLayoutSymbols) {
    Board board;
    board.load_elf(firmware_path("game.elf"));
    EXPECT_EQ(hex32(board.image().entry), "0x0c100000");
    EXPECT_EQ(hex32(board.symbol("main")), "0x0c100000");
    for (const char *name : {"_code_start", "_image_start", "_code_end", "_data_start", "_code_size",
                             "_data_end", "_image_end", "end", "_data_size", "_total_size"})
        EXPECT_TRUE(board.find_symbol(name)) << name;
    EXPECT_EQ(board.symbol("_code_end"), board.symbol("_data_start"));
    EXPECT_EQ(board.symbol("_data_end"), board.symbol("end"));
    EXPECT_EQ(board.symbol("_total_size"), board.symbol("_code_size") + board.symbol("_data_size"));
}

TEST_F(LoaderTest, BadImagesAreRefusedWithTheirReason) {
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

TEST_F(LoaderTest, AssetMapEntriesMustFitInRamAndNotOverlap) {
    write("a.bin", std::string(0x100, 'a'));
    write("b.bin", std::string(0x10, 'b'));
    EXPECT_EQ(map_error("# pictures\n0x0c250000 a.bin\n0x0c250100 b.bin  # right after\n"), "");
    std::string overlap = map_error("0x0c250000 a.bin\n0x0c2500f0 b.bin\n");
    EXPECT_NE(overlap.find("assets.map:2: 0x0c2500f0 overlaps a.bin (0x0c250000-0x0c250100"), std::string::npos)
        << overlap;
    EXPECT_NE(map_error("0x0c7ffff8 b.bin\n").find("does not fit in RAM"), std::string::npos);
    EXPECT_NE(map_error("0x0c250000 nothing.bin\n").find("assets.map:1: cannot open"), std::string::npos);
    EXPECT_NE(map_error("0x0c25zz00 a.bin\n").find("is not an address"), std::string::npos);
    EXPECT_NE(map_error("0x0c250000\n").find("want `ADDRESS FILE`"), std::string::npos);
}

TEST_F(LoaderTest, AssetsMayNotOverlapTheImage) {
    write("a.bin", std::string(0x100, 'a'));
    Board board;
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
