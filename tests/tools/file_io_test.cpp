// The tools' inputs and outputs: what they refuse to read or to replace, and how every failure
// becomes a message and status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "file_io.h"
#include "tool_error.h"

namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("tarvo-file-io-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string error_of(const std::function<void()> &body) {
        try {
            body();
        } catch (const tools::ToolError &error) {
            return error.what();
        }
        return "";
    }
    std::vector<fs::path> entries() const { return {fs::directory_iterator(dir), fs::directory_iterator()}; }
};

TEST_F(FileIoTest, WritesAFileWholeAndReplacesARegularOne) {
    fs::path out = dir / "out.bin";
    tools::write_file(out, std::string_view("first"));
    tools::write_file(out, std::string_view("second"));
    EXPECT_EQ(contents(out), "second");
    EXPECT_EQ(entries(), std::vector<fs::path>{out}) << "no temporary left behind";
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::others_read, fs::perms::others_read)
        << "an ordinary file, readable as the umask allows";
}

// The output path is replaced only when it is a regular file; anything else stays as it was,
// the file a link points to included.
TEST_F(FileIoTest, RefusesToReplaceWhatIsNotARegularFile) {
    std::ofstream(dir / "victim") << "keep";
    fs::create_symlink(dir / "victim", dir / "link.bmp");
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.bmp");
    const std::pair<const char *, const char *> cases[] = {
        {"link.bmp", "is a symbolic link"},
        {"fifo.bmp", "is a FIFO"},
        {"folder.bmp", "is a folder"},
    };
    for (const auto &[name, reason] : cases) {
        fs::path out = dir / name;
        EXPECT_EQ(error_of([&] { tools::write_file(out, std::string_view("new")); }),
                  out.string() + ": " + reason + ", not a regular file; not replacing it");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.bmp"));
    EXPECT_EQ(contents(dir / "victim"), "keep");
    EXPECT_EQ(entries().size(), 4u) << "no temporary left behind";
}

// The temporary has a fresh name for each run, so a link planted under the old fixed name
// (OUT.tmp) cannot redirect the write.
TEST_F(FileIoTest, APlantedTemporaryNameDoesNotRedirectTheWrite) {
    std::ofstream(dir / "victim") << "keep";
    fs::create_symlink(dir / "victim", dir / "out.bmp.tmp");
    tools::write_file(dir / "out.bmp", std::string_view("picture"));
    EXPECT_EQ(contents(dir / "out.bmp"), "picture");
    EXPECT_EQ(contents(dir / "victim"), "keep");
}

TEST_F(FileIoTest, InputsAreFilesOrStreamsOfBoundedSize) {
    std::ofstream(dir / "in.txt") << "a\r\nb\n";
    auto in = tools::open_input((dir / "in.txt").string());
    std::string line;
    ASSERT_TRUE(tools::read_line(in, line));
    EXPECT_EQ(line, "a");
    const std::string folder = dir.string();
    EXPECT_EQ(error_of([&] { tools::open_input(folder); }), folder + ": is a folder, not a file");
    EXPECT_EQ(error_of([] { tools::open_input("/dev/zero"); }),
              "/dev/zero: more than 16 MiB of input, the most a tool reads");
    EXPECT_NE(error_of([&] { tools::open_input(folder + "/missing"); }).find("cannot open"), std::string::npos);
}

// Every way a tool's body fails ends in a message and status 2: never status 0, never an abort.
TEST(RunTool, EveryFailureIsAMessageAndStatusTwo) {
    const std::pair<std::function<void()>, const char *> cases[] = {
        {[] { throw tools::ToolError("assets/x.pix:2: bad pixel"); }, "tools: assets/x.pix:2: bad pixel\n"},
        {[] { throw std::bad_alloc(); }, "tools: out of memory\n"},
        {[] { std::vector<int>().at(1); }, "tools: "},
    };
    for (const auto &[body, message] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(tools::run_tool(body), 2);
        EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(message)) << message;
    }
    EXPECT_EQ(tools::run_tool([] {}), 0);
}

}  // namespace
