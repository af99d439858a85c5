// Where the screenshot key writes: the folder --screenshot-dir names (checked before the run),
// else the user's pictures folder as the XDG user-dirs file or ~/Pictures gives it, else the
// current folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/screenshot_dir.h"
#include "command.h"
#include "testbench.h"
#include "ui/interactive.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset) for the object's lifetime.
class ScopedVariable {
public:
    // The old value is copied into a string before the change, since setenv may invalidate the
    // pointer getenv returned. A nullopt value unsets the variable, which is not the same as
    // setting it to an empty string.
    ScopedVariable(const char *name, const std::optional<std::string> &value) : name_(name) {
        if (const char *old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left empty. Objects on the same
    // name undo correctly when they are destroyed in the reverse order of their making, as locals
    // in one scope are.
    ~ScopedVariable() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char *name_;
    std::optional<std::string> saved_;
};

class ScreenshotDirTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(home); }
    void TearDown() override { fs::remove_all(home); }

    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the path, so each must remove it before the next begins.
    fs::path home = fs::temp_directory_path() / ("tarvo-home-" + std::to_string(::getpid()));
};

TEST_F(ScreenshotDirTest, TheKeyWritesThePanelIntoTheFolderAskedFor) {
    Options options;
    options.elf = firmware_path("game.elf");
    options.screenshot_dir = home;
    Session session(options);
    InteractiveRun run(session);
    // Nothing has run the session yet, so the file name carries a time of zero.
    const fs::path want = home / "tarvo-00000000ms.png";
    EXPECT_EQ(run.screenshot(), "screenshot: " + want.string());
    EXPECT_TRUE(fs::is_regular_file(want));
}

TEST_F(ScreenshotDirTest, AMissingLastFolderIsMade) {
    // Only the last component is missing here, as SetUp has made home; two missing levels are
    // refused in the next test.
    CommandResult r = run_command(std::string(TARVO_EMULATOR) + " --headless --run-for 0 --screenshot-dir '" +
                                  (home / "shots").string() + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_directory(home / "shots"));
}

TEST_F(ScreenshotDirTest, AFolderThatCannotTakeThemStopsTheRunBeforeItStarts) {
    std::ofstream(home / "file") << "x";
    // The link itself exists but its target is never made, which gives a different message from a
    // path that is absent altogether.
    fs::create_symlink(home / "gone", home / "dangling");
    struct Case {
        fs::path dir;
        std::string why;
    } cases[] = {
        {home / "missing" / "deeper", "cannot make the folder: No such file or directory"},
        {home / "file", "it is not a folder"},
        {home / "dangling", "there is no such folder"},
    };
    for (const Case &c : cases) {
        CommandResult r = run_command(std::string(TARVO_EMULATOR) + " --headless --run-for 0 --screenshot-dir '" +
                                      c.dir.string() + "' 2>&1");
        EXPECT_EQ(r.status, 2) << r.output;
        // The whole output is compared, with standard error merged in, so anything printed before
        // the refusal fails the case too.
        EXPECT_EQ(r.output, "tarvo: " + c.dir.string() + ": cannot write the screenshots: " + c.why + "\n");
    }
}

TEST_F(ScreenshotDirTest, TheDefaultIsThePicturesFolderWhenThereIsOneElseTheCurrentFolder) {
    const fs::path config = home / ".config", elsewhere = home / "elsewhere";
    struct Case {
        const char *what;
        std::optional<std::string> user_dirs;  // the line of .config/user-dirs.dirs, if the file is there
        bool pictures;                         // ~/Pictures exists
        fs::path want;
    } cases[] = {
        {"no pictures folder", std::nullopt, false, fs::current_path()},
        {"~/Pictures", std::nullopt, true, home / "Pictures"},
        {"the user-dirs file's folder", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", true, home / "Bilder"},
        {"an absolute path in it", "XDG_PICTURES_DIR=\"" + elsewhere.string() + "\"", true, elsewhere},
        {"a folder it names that is not there", "XDG_PICTURES_DIR=\"$HOME/Gone\"", true, fs::current_path()},
        {"the folder turned off", "XDG_PICTURES_DIR=\"$HOME/\"", true, fs::current_path()},
        {"a file without the line", "XDG_MUSIC_DIR=\"$HOME/Music\"", true, home / "Pictures"},
    };
    ScopedVariable home_variable("HOME", home.string());
    // Unset so that a value from the caller's environment cannot lead the lookup away from
    // home/.config.
    ScopedVariable config_variable("XDG_CONFIG_HOME", std::nullopt);
    for (const Case &c : cases) {
        // Each case starts from an empty home, so a Pictures folder or user-dirs file left by the
        // case before cannot decide the result. Gone is never made.
        fs::remove_all(home);
        fs::create_directories(config);
        for (const fs::path &dir : {home / "Bilder", elsewhere})
            fs::create_directories(dir);
        if (c.pictures)
            fs::create_directories(home / "Pictures");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the lookup reads it.
        if (c.user_dirs)
            std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << *c.user_dirs << "\n";
        EXPECT_EQ(default_screenshot_dir(), c.want) << c.what;
    }
    // XDG_CONFIG_HOME moves the user-dirs file.
    fs::create_directories(home / "conf");
    // The last case left a Pictures folder and a .config file with only the music line, so a
    // lookup that ignored XDG_CONFIG_HOME would give Pictures, not Bilder.
    std::ofstream(home / "conf/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // This saves the unset state made above and is destroyed first; config_variable then brings
    // back the caller's value.
    ScopedVariable moved("XDG_CONFIG_HOME", (home / "conf").string());
    EXPECT_EQ(default_screenshot_dir(), home / "Bilder");
}

}  // namespace
}  // namespace tarvo::test
