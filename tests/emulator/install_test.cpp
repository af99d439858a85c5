// The installed tree: `cmake --install` into a prefix of its own gives an emulator that runs the
// installed game with its assets wherever the prefix is moved, finds its window module there,
// and holds no path of the build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "command.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

std::string file_bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir = fs::temp_directory_path() / ("tarvo-install-" + std::to_string(::getpid()));
};

TEST_F(Install, TheInstalledEmulatorRunsTheInstalledGameWhereverThePrefixIsMoved) {
    CommandResult install = run_command(quoted(TARVO_CMAKE) + " --install " + quoted(TARVO_BUILD_DIR) + " --prefix " +
                                        quoted(dir / "first") + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
    fs::rename(dir / "first", dir / "moved");
    const fs::path prefix = dir / "moved";
    const fs::path emulator = prefix / "bin/tarvo-emu";
    for (const char *file : {"bin/tarvo-emu", "share/tarvo/firmware/game.elf", "share/tarvo/firmware/game.bin",
                             "share/tarvo/assets/assets.map", "share/tarvo/assets/landscape.bmp",
                             "share/tarvo/assets/menu.wav", "share/tarvo/assets/load_board.gdb",
                             "share/man/man1/tarvo-emu.1", "share/bash-completion/completions/tarvo-emu",
                             "share/doc/tarvo/html/index.html", "lib/cmake/TarvoEmulator/TarvoEmulatorConfig.cmake"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file << " is not installed";
    // The man page is the program's own help, naming the installed game; the completion offers
    // the options that help lists.
    const std::string man = file_bytes(prefix / "share/man/man1/tarvo-emu.1");
    EXPECT_NE(man.find("\\-\\-run\\-for"), std::string::npos) << man.substr(0, 400);
    EXPECT_NE(man.find("share/tarvo/firmware/game.elf"), std::string::npos);
    CommandResult completion = run_command(
        "bash -c " + quoted(fs::path("source " + (prefix / "share/bash-completion/completions/tarvo-emu").string() +
                                     " && COMP_WORDS=(" + emulator.string() +
                                     " --run-f) COMP_CWORD=1 && _tarvo_emu && echo ${COMPREPLY[@]}")));
    EXPECT_EQ(completion.output, "--run-for\n");

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer keeps the sources' names for its reports
    // What the program holds, less its debugging information (which names the sources it was
    // compiled from, not files it opens).
    CommandResult build_paths =
        run_command("objcopy --strip-debug " + quoted(emulator) + " " + quoted(dir / "stripped") + " && strings " +
                    quoted(dir / "stripped") + " | grep -F " + quoted(TARVO_BUILD_DIR));
    EXPECT_EQ(build_paths.output, "") << "the installed emulator names the build tree";
#endif

    CommandResult help = run_command(quoted(emulator) + " --help");
    EXPECT_NE(help.output.find("The game: " + (prefix / "share/tarvo/firmware/game.elf").string()), std::string::npos)
        << help.output;

    // The menu music plays from the assets by 2 s of board time: the installed game's console and
    // sound are the build tree's, bit for bit.
    auto run = [&](const fs::path &program, const char *wav) {
        return run_command(quoted(program) + " --headless --run-for 2s --wav " + quoted(dir / wav) + " 2>&1");
    };
    CommandResult installed = run(emulator, "installed.wav");
    CommandResult built = run(TARVO_EMULATOR, "built.wav");
    EXPECT_EQ(installed.status, 0) << installed.output;
    EXPECT_NE(installed.output.find("Tarvo Firmware"), std::string::npos) << installed.output;
    EXPECT_EQ(installed.output, built.output);
    std::string sound = file_bytes(dir / "installed.wav");
    EXPECT_TRUE(std::any_of(sound.begin() + std::min<std::size_t>(44, sound.size()), sound.end(), [](char c) {
        return c != 0;
    })) << "no menu music: the assets were not loaded";
    EXPECT_TRUE(sound == file_bytes(dir / "built.wav")) << "the installed game sounds different";

    // The window's module is installed, and the installed program loads it: with a display it
    // cannot reach, it is the module that says so.
    if (!fs::exists(fs::path(TARVO_EMULATOR).parent_path() / "tarvo-window.so"))
        return;  // a build without SDL2 has no window
    bool module_installed = false;
    for (const auto &entry : fs::recursive_directory_iterator(prefix))
        module_installed = module_installed || entry.path().filename() == "tarvo-window.so";
    EXPECT_TRUE(module_installed) << "no tarvo-window.so under " << prefix;
    CommandResult window = run_command("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:9999 " + quoted(emulator) +
                                       " --window --run-for 0 </dev/null 2>&1");
    EXPECT_NE(window.output.find("no window (the X display :9999 cannot be opened"), std::string::npos)
        << window.output;
}

}  // namespace
}  // namespace tarvo::test
